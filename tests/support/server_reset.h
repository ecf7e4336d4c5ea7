#pragma once

// Puts the server's state back as a fresh process has it, through each
// subsystem's own reset: the player slots, the game mode, the grenades, the
// configuration, removal, the vote-kick, the main loop and the pending map
// change, the console line, the shell's globals and clocks, the send seam
// (outbox off and empty), the world (the map in the store stays), and the
// map compressor as a start leaves it, with no stream kept. Hosts, files,
// the edit arena and fakes stay with their owners.
void reset_server_state();
