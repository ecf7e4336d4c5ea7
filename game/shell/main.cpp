// Process entry: the server takes no command-line arguments. Until the start
// is assembled, it loads the configuration, the log and the language strings
// and exits.
#include "shell/config.h"
#include "shell/console_log.h"
#include "shell/lang.h"

int main()
{
    load_server_config();
    if (config_logging == 1) server_log = open_log("kyr_server_log.txt");
    load_lang_strings("KyrLang", config_language);
    free_lang_strings();
    if (config_logging == 1) {
        close_log(server_log);
        server_log = nullptr;
    }
    return 0;
}
