#pragma once
// The world's one reset, for whoever needs the world as a fresh process has
// it (the tests, the fuzz targets).

// No edit under way, no damaged block, no floating-structure candidates or
// records. The map in the store stays as it lies (laying a map is the
// caller's business), and so do the edit arena and the row cache.
void reset_world();
