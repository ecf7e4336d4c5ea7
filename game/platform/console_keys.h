#pragma once
#include <cstddef>
#include <cstdio>

// The operator's keys, one at a time, as a Windows console gives them:
// Enter is 13 whether a CR or an LF arrives (a CR LF pair is one Enter), the
// terminal's erase key (127) is 8, Backspace.
//
// On a terminal the input is switched to raw mode (no line buffering, no
// echo; Ctrl-C still raises SIGINT) at the first poll, and restored at exit
// and on fatal signals. Piped input is read byte by byte; once it has ended,
// kbhit reports nothing for good, so the console is simply no longer polled.
// While the process runs in the background of its terminal (another process
// group in front), the terminal is neither read nor switched, and no key
// waits; the keys come again once the server is in front.

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;

// Non-zero when a key is waiting; never blocks.
int kbhit();
// Reads one key and echoes it; 0 when there is none (input ended).
int getche();

// Where keys come from (stdin unless a test gives its own stream) and where
// the echo goes (stdout; null for none).
extern FILE* key_input;
extern FILE* key_echo;

// Puts the terminal back in the mode it had before the first poll, e.g.
// before questions that read whole lines. The next poll switches it again.
void restore_terminal();
// True when stream is a terminal that the process may read without being
// stopped: not one whose front is another process group.
bool may_read_terminal(FILE* stream);

// Test key source: while it is on, keys come from a queue the test fills,
// through the same mapping as real input. Turning it on empties the queue.
void fake_keys_enable();
void fake_keys_disable();
void fake_keys_push(const char* bytes, size_t length);
void fake_keys_push(const char* text);
// Forgets pending input and the end-of-input state of the real source.
void reset_console_keys();
