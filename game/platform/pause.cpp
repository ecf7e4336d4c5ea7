#include "platform/pause.h"

#include "platform/console_keys.h"

#include <cstdio>

void pause_console()
{
    // Without a terminal, or in the background of one, nobody can answer.
    if (!may_read_terminal(key_input)) return;
    fputs("Press Enter to continue . . .", stdout);
    fflush(stdout);
    for (;;) {
        int c = getc(key_input);
        if (c == EOF || c == '\n' || c == '\r') break;
    }
    fputc('\n', stdout);
    fflush(stdout);
}
