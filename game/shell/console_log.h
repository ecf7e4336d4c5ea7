#pragma once
#include <cstdarg>
#include <cstdio>

// Console output and the optional log file. Everything written to the
// console is flushed at once, so a pipe or a service log sees it as it comes.

// Where console output goes: stdout unless a test redirects it.
extern FILE* console_stream;

// Prints "\n<text>\n" and, when logging is on, logs the text as an "[INFO]"
// line. The text is never used as a format.
void server_print(const char* text);
// Console only, written as it stands (prompts, command replies).
void console_write(const char* text);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum LogState {
    LOG_UNOPENED = 0,
    LOG_CLOSED = 1,
    LOG_OPEN = 2,
};

// The handle open_log returns: a fixed non-null token. The log functions only
// test it for null; they always write to the one log file.
struct LogHandle {
    int unused;
};

extern int log_state;
extern FILE* log_file;
extern char log_name[260];
extern LogHandle log_instance;
// The handle the server keeps while logging is on, else null.
extern LogHandle* server_log;

constexpr int LOG_LINE_BYTES = 1024;

// Remembers the name and, unless the log is already open, opens the file for
// appending. The state is unchanged when the file cannot be opened.
LogHandle* open_log(const char* name);
void close_log(LogHandle* handle);
void write_log(LogHandle* handle, const char* tag, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void log_debug(LogHandle* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_info(LogHandle* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_warn(LogHandle* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_error(LogHandle* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_fatal(LogHandle* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Closes any open log and forgets everything, back to LOG_UNOPENED.
void reset_log();
