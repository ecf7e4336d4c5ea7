/*
 * Storage for the grid passed from terrain generation to the map.
 */
#include "world/heightmap.h"

HeightmapCell gen_heightmap[HEIGHTMAP_CELLS];
