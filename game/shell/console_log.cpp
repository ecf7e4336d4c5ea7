/*
 * Writes to console_stream and, through write_log, to one log file opened for appending.
 * server_print joins the two paths: it prints first, then logs when config_logging is 1. A log
 * line needs both a non-null handle and log_state at LOG_OPEN, so logging before open_log or after
 * a failed open does nothing.
 */
#include "shell/console_log.h"

#include "shell/config.h"

#include <cstring>

FILE* console_stream = stdout;

int log_state = LOG_UNOPENED;
FILE* log_file = nullptr;
char log_name[260] = "";
LogHandle log_instance = {0};
LogHandle* server_log = nullptr;

void server_print(const char* text)
{
    fprintf(console_stream, "\n%s\n", text);
    fflush(console_stream);
    // Passed through "%s" so that percent signs in the text are not read as conversions.
    if (config_logging == 1) log_info(server_log, "%s", text);
}

void console_write(const char* text)
{
    fputs(text, console_stream);
    fflush(console_stream);
}

void console_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(console_stream, format, args);
    va_end(args);
    fflush(console_stream);
}

// A failed open still returns the non-null handle, and write_log then drops the lines by
// log_state. A call while the log is open changes only log_name; lines go on to the file opened
// first.
LogHandle* open_log(const char* name)
{
    snprintf(log_name, sizeof log_name, "%s", name);
    if (log_state != LOG_OPEN) {
        FILE* f = fopen(name, "a");
        if (f) {
            log_file = f;
            log_state = LOG_OPEN;
        }
    }
    return &log_instance;
}

void close_log(LogHandle*)
{
    // Without a successful open the state stays LOG_UNOPENED. From LOG_CLOSED, open_log can open a
    // file again.
    if (log_state == LOG_UNOPENED) return;
    if (log_state == LOG_OPEN) {
        fflush(log_file);
        fclose(log_file);
        log_file = nullptr;
    }
    log_state = LOG_CLOSED;
}

void write_log(LogHandle* handle, const char* tag, const char* format, va_list args)
{
    if (!handle || log_state != LOG_OPEN) return;
    size_t tag_len = strlen(tag);
    // This measures the format, not the formatted text, which vsnprintf cuts to the buffer.
    if (tag_len + strlen(format) > LOG_LINE_BYTES || tag_len == LOG_LINE_BYTES) return;

    char line[LOG_LINE_BYTES];
    int used = snprintf(line, sizeof line, "%s ", tag);
    if (used < 0) return;
    size_t len = static_cast<size_t>(used) < sizeof line ? static_cast<size_t>(used) : sizeof line - 1;
    vsnprintf(line + len, sizeof line - len, format, args);
    len = strlen(line);
    // Makes room for the newline: a full buffer holds 1023 characters, is cut to 1022 and goes out
    // as 1023 bytes.
    if (len > LOG_LINE_BYTES - 2) len = LOG_LINE_BYTES - 2;
    line[len] = '\n';
    fwrite(line, 1, len + 1, log_file);
    // Kicks, bans and map changes are read after the fact, also after a crash
    // or a kill; the server writes only a few lines a minute.
    fflush(log_file);
}

#define KYR_LOG_LEVEL(function, tag)                                                                         \
    void function(LogHandle* handle, const char* format, ...)                                                \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        write_log(handle, tag, format, args);                                                                \
        va_end(args);                                                                                        \
    }

KYR_LOG_LEVEL(log_debug, "[DEBUG]")
KYR_LOG_LEVEL(log_info, "[INFO]")
KYR_LOG_LEVEL(log_warn, "[WARN]")
KYR_LOG_LEVEL(log_error, "[ERROR]")
KYR_LOG_LEVEL(log_fatal, "[FATAL]")

void reset_log()
{
    if (log_state == LOG_OPEN) fclose(log_file);
    log_file = nullptr;
    log_state = LOG_UNOPENED;
    log_name[0] = '\0';
    server_log = nullptr;
}
