// Process entry: the server takes no command-line arguments.
#include "platform/stop_signal.h"
#include "shell/server.h"

int main()
{
    // SIGINT and SIGTERM end the main loop as "quit" does.
    install_stop_signals();
    ignore_broken_pipe();
    return kyr_server(0);
}
