#pragma once
// The operator console: one key at a time, the line run at Enter.

constexpr int CONSOLE_LINE_BYTES = 64; // 63 characters and a terminator

// The line being typed.
extern char console_line[CONSOLE_LINE_BYTES];

// Reads one waiting key and edits the line; Enter runs it. -1 when the line
// was "quit" or "exit" (the main loop ends), else 0.
int console_input();

// Runs one command line: -1 for "quit" and "exit", else 0.
int run_console_command(const char* line);

// Empties the line.
void reset_console();
