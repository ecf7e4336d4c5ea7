#pragma once

// SIGINT and SIGTERM ask the server to stop the way the console's "quit"
// does: the handler only raises a flag that the main loop reads. A second
// signal while a stop is already pending ends the process at once, for a
// server stuck before the loop could see the flag; the terminal is put back
// in its own mode first.
void install_stop_signals();
// A write to an output whose reader has gone (a closed pipe, a restarted log
// collector) fails like any output error, which the server ignores, instead
// of ending the process with SIGPIPE.
void ignore_broken_pipe();
bool stop_requested();
void clear_stop_request();
