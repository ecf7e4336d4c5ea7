#include "platform/pause.h"

#include "platform/console_keys.h"

#include <cstdio>
#include <unistd.h>

void pause_console()
{
    if (!key_input || !isatty(fileno(key_input))) return;
    fputs("Press Enter to continue . . .", stdout);
    fflush(stdout);
    for (;;) {
        int c = getc(key_input);
        if (c == EOF || c == '\n' || c == '\r') break;
    }
    fputc('\n', stdout);
    fflush(stdout);
}
