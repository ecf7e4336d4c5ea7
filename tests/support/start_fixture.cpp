/*
 * Builds the folders an in-process start runs in and undoes the start afterwards. The language
 * file and a flat map, made with the real edit engine, are written to disk and the executable path
 * is pointed at the second folder. Only then does the fixture enter the start folder, reset the
 * server and load the strings.
 */
#include "start_fixture.h"

#include "lang_fixture.h"
#include "platform/console_keys.h"
#include "platform/paths.h"
#include "server_reset.h"
#include "shell/lang.h"
#include "shell/server.h"
#include "world/block_actions.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

const int START_STRINGS[] = {0,  9,  11, 13, 14, 18, 19, 20, 21, 24, 31,
                             43, 45, 46, 47, 67, 68, 72, 73, 74, 81, 90};
const int START_STRING_COUNT = static_cast<int>(std::size(START_STRINGS));

namespace {

std::string prepare(const TempDir& root)
{
    std::vector<LangSourceEntry> texts;
    for (int n : START_STRINGS) {
        char text[16];
        snprintf(text, sizeof text, n == 72 ? "s%d %%u" : "s%d", n);
        texts.push_back({n, n == 72 ? 2 : 1, text, 0});
    }
    texts.push_back({91, 1, "YyNn", 0});
    write_lang_file(root.path() + "/start", "EN", texts);
    std::filesystem::create_directories(root.path() + "/start/vxl");
    std::filesystem::create_directories(root.path() + "/exe");
    alloc_edit_arena();
    reset_row_cache();
    lay_flat_map(40);
    build_block({100, 100, 20}, 0x123456); // hangs in the air until the start's floating pass
    save_map((root.path() + "/start/vxl/flat.vxl").c_str());
    free_edit_arena();
    override_executable_path((root.path() + "/exe/kyr_server").c_str());
    return root.path() + "/start";
}

} // namespace

// root_ is declared before cwd_, so the folder exists when prepare fills it, and the old working
// directory is back before root_ is removed.
StartFolders::StartFolders() : cwd_(prepare(root_))
{
    reset_server_state();
    load_lang_strings("KyrLang", 0);
}

StartFolders::~StartFolders()
{
    // Shutdown comes before the resets, while the state the start built is still in place.
    deinit_server();
    override_executable_path(nullptr);
    key_input = stdin;
    reset_server_state();
}

FILE* StartFolders::open_flat_map() const
{
    return fopen((start_dir() + "/vxl/flat.vxl").c_str(), "rb");
}
