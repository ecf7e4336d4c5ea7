/*
 * Turns SIGINT and SIGTERM into a flag that the program polls and may clear; a signal arriving
 * while the flag is still set kills the process by that signal's default action.
 */
#include "platform/stop_signal.h"

#include "platform/console_keys.h"

#include <signal.h>

static volatile sig_atomic_t stop_flag = 0;

static void on_stop_signal(int sig)
{
    if (stop_flag) {
        // Ends the process now: atexit will not put the terminal back.
        restore_terminal();
        signal(sig, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one takes effect on
        // return.
        raise(sig);
        return;
    }
    stop_flag = 1;
}

void install_stop_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ignore_broken_pipe()
{
    signal(SIGPIPE, SIG_IGN);
}

bool stop_requested()
{
    return stop_flag != 0;
}
void clear_stop_request()
{
    stop_flag = 0;
}
