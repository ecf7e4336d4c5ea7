#pragma once

// The console's "pause": on a terminal, waits until Enter is pressed, so the
// operator reads the message before the process goes on; a start without a
// terminal (a service, a pipe) or in the background of one never waits.
void pause_console();
