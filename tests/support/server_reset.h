#pragma once

// Puts the state that tests of the shell, the sessions and administration
// share back as a fresh process has it: every player slot free, no mode
// hooks, the default configuration, no removal, vote or pending map change,
// an empty console line, no client checksum or map path, standalone, the
// last tick at clock 0, and the map compressor as a start leaves it, with no
// stream kept. Hosts, files and fakes stay with their owners.
void reset_server_state();
