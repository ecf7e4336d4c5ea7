// The start's failures that come before the game host exists, and the console
// start's questions. Starts that get as far as the game host bind UDP 32887
// and are in server_net_test.cpp.
#include "platform/console_keys.h"
#include "platform/paths.h"
#include "rules/game_mode.h"
#include "rules/grenade.h"
#include "rules/player.h"
#include "shell/config.h"
#include "shell/lang.h"
#include "shell/main_loop.h"
#include "shell/round.h"
#include "shell/server.h"
#include "shell/server_state.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/start_fixture.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A start changes the process's folder on its way, so tests compare this with the fixture's two
// folders to see how far it got.
std::string working_directory()
{
    return std::filesystem::current_path().string();
}

// All three rows end with the same code; only the printed line tells them apart. With nothing
// beside the executable it is s90, even if the start folder holds a client.exe, and with something
// there that cannot be read as a file it is s11.
TEST(StartFailures, ClientFileMissingOrUnreadableBesideTheExecutable)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the rows' lambdas can capture nothing and get the folders
        // as their argument.
        void (*prepare)(const StartFolders&);
        const char* printed;
    };
    const Case cases[] = {
        {"missing", [](const StartFolders&) {}, "\ns90\n"},
        {"only in the start folder", [](const StartFolders& f) { f.write_start("client.exe", "client"); },
         "\ns90\n"},
        {"a folder",
         [](const StartFolders& f) { std::filesystem::create_directories(f.exe_dir() + "/client.exe"); },
         "\ns11\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so a client.exe that one row prepares is not beside the next
        // row's executable.
        StartFolders folders;
        c.prepare(folders);
        ConsoleCapture console;
        EXPECT_EQ(start_server(folders.open_flat_map(), 0, 32, "name", 0), START_ERR_CLIENT_FILE);
        EXPECT_EQ(console.text(), c.printed);
        EXPECT_EQ(working_directory(), folders.exe_dir()) << "the start moved beside the executable";
        EXPECT_EQ(game_host, nullptr);
        EXPECT_EQ(get_column_top(7, 7), 40) << "the map given was loaded";
        EXPECT_EQ(is_voxel_solid(100, 100, 20), 0) << "and cleared of what floats";
    }
}

// This failure comes before the move beside the executable: the process is still in the start
// folder afterwards, unlike after a client file failure, and no message is printed.
TEST(StartFailures, UnknownExecutablePathEndsTheStartSilently)
{
    StartFolders folders;
    override_executable_path("");
    ConsoleCapture console;
    EXPECT_EQ(start_server(folders.open_flat_map(), 0, 32, "name", 0), START_ERR_GENERAL);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(working_directory(), folders.start_dir());
}

// Everything up to the client file runs before the failure: the round reset,
// the map, the mode and its objects.
TEST(StartFailures, RefusedMapFileIsReplacedByAGeneratedOne)
{
    StartFolders folders;
    folders.write_start("vxl/bad.vxl", "not a map");
    snprintf(current_map_path, sizeof current_map_path, "vxl/bad.vxl");
    // Leftovers of an earlier round. The checks for zero and TEAM_NONE below prove the reset only
    // because these values differ from them beforehand.
    players[3].team = TEAM_2;
    players[3].kills = 4;
    players[3].connected = 1;
    thrown_grenade_count = 5;
    map_change_time = 99;
    ConsoleCapture console;
    EXPECT_EQ(start_server(fopen("vxl/bad.vxl", "rb"), 1, 32, "name", 0), START_ERR_CLIENT_FILE);
    // Two messages in order: s24 for the refused map, after which the start goes on, and s90 for
    // the client file, which ends it.
    EXPECT_EQ(console.text(), "\ns24\n\ns90\n");
    EXPECT_STREQ(current_map_path, "vxl/lastgen.vxl");
    // The full path is needed here: by now the start has moved the process beside the executable,
    // so a relative name would no longer lead to the start folder.
    EXPECT_EQ(read_map_file(fopen((folders.start_dir() + "/vxl/lastgen.vxl").c_str(), "rb")), 1)
        << "the generated map was saved in the start folder";
    EXPECT_EQ(players[3].team, TEAM_NONE);
    EXPECT_EQ(players[3].kills, 0);
    EXPECT_EQ(players[3].connected, 0);
    EXPECT_EQ(thrown_grenade_count, 0);
    EXPECT_EQ(map_change_time, 0);
    EXPECT_EQ(game_mode, GAME_MODE_TC);
    EXPECT_GE(game_object_count, 3u) << "the mode's init placed its territories";
    EXPECT_NE(edit_arena, nullptr);
    // The failed start leaves the edit arena allocated, as the check above shows, so the test has
    // to release it itself.
    deinit_server();
    EXPECT_EQ(edit_arena, nullptr);
    EXPECT_EQ(row_cache, nullptr);
}

// Each start here fails with START_ERR_CLIENT_FILE inside, but kyr_server hands out a code of its
// own that tells which kind of start failed. Only interactive = 1 asks at the console; a missing
// key and the value 2 both start from the config.
TEST(EntryPoints, GiveOnlyTheirOwnCodes)
{
    struct Case {
        const char* config;
        int result;
    };
    const Case cases[] = {
        {"[server]\nmap = flat\n", INIT_ERR_CONFIG_START},
        {"[server]\nmap = flat\ninteractive = 2\n", INIT_ERR_CONFIG_START},
        {"[server]\ninteractive = 1\n", INIT_ERR_CONSOLE_START},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        StartFolders folders;
        folders.write_start("server_config.ini", c.config);
        // Only the interactive row reads these: map, mode, player limit, name and the final
        // yes-or-no question. The file must be opened while the process is still in the start
        // folder.
        folders.write_start("answers.txt", "flat\nctf\n8\nname\nn\n");
        key_input = fopen("answers.txt", "r");
        fake_keys_enable();
        // A main loop would take these keys, so finding them still queued after the return shows
        // that it did not run.
        fake_keys_push("quit\r");
        ConsoleCapture console;
        EXPECT_EQ(kyr_server(1), c.result);
        EXPECT_TRUE(kbhit()) << "the main loop never ran";
        EXPECT_NE(console.text().find("\ns90\n"), std::string::npos) << "the start failed at the client file";
        fake_keys_disable();
        fclose(key_input);
    }
}

// "server:language" chooses the file among the six codes; any other index
// loads none, and the texts are empty.
TEST(EntryPoints, LanguageKeyChoosesTheFile)
{
    struct Case {
        const char* config;
        const char* printed;
    };
    // The valid indexes are 0 to 5, so 6 and -1 are the nearest ones outside on either side. An
    // empty text 90 prints as its two newlines alone.
    const Case cases[] = {
        {"[server]\nmap = flat\nlanguage = 1\n", "\nde90\n"},
        {"[server]\nmap = flat\nlanguage = 6\n", "\n\n"},
        {"[server]\nmap = flat\nlanguage = -1\n", "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        StartFolders folders;
        // Drops texts loaded earlier, so that whatever is printed can only come from the file that
        // this start chooses.
        free_lang_strings();
        write_lang_file(folders.start_dir(), "DE", {{90, 1, "de90", 0}});
        folders.write_start("server_config.ini", c.config);
        ConsoleCapture console;
        EXPECT_EQ(init_kyr_server(1), INIT_ERR_CONFIG_START);
        EXPECT_EQ(console.text(), c.printed);
    }
}

// Feeds prepared answers to start_server_interactive through key_input, in place of a person at
// the keyboard. The stream is closed in TearDown, before the folders that hold its file are
// destroyed.
class ConsoleStart : public ::testing::Test {
  protected:
    void answer(const std::string& text)
    {
        folders_.write_start("answers.txt", text);
        key_input = fopen("answers.txt", "r");
    }
    void TearDown() override
    {
        if (key_input != stdin) fclose(key_input);
    }
    StartFolders folders_;
};

TEST_F(ConsoleStart, AsksEachQuestionUntilItsAnswerFits)
{
    // Refused are nosuch and -bad for the map, CTF and ctf2 for the mode, 40, 0 and abc for the
    // limit, and maybe for the last question. The blank line and the spaces before flat are
    // skipped without a new prompt, hence three s31 and not four. The name is taken whole, spaces
    // included.
    answer("nosuch\n-bad\n\n  flat\nCTF\nctf2\ntc\n40\n0\nabc\n12\n"
           "my server 2\nmaybe\nn\n");
    ConsoleCapture console;
    EXPECT_EQ(start_server_interactive(), START_ERR_CLIENT_FILE);
    const std::string mode = "Game mode ('ctf' or 'tc'):\n";
    EXPECT_EQ(console.text(), "s31s31s31" + mode + mode + mode + "s43s43s43s43s73s0s0\ns90\n");
    EXPECT_STREQ(current_map_path, "vxl/flat.vxl");
    EXPECT_EQ(game_mode, GAME_MODE_TC);
}

// Two answers settle the map and the mode. The third question, s43, is still printed before the
// input is found to have ended, and the missing s90 shows that no start was tried.
TEST_F(ConsoleStart, GenGeneratesAndEndOfInputEndsTheStart)
{
    answer("gen\nctf\n");
    ConsoleCapture console;
    EXPECT_EQ(start_server_interactive(), START_ERR_GENERAL);
    EXPECT_EQ(console.text(), "s31Game mode ('ctf' or 'tc'):\ns43") << "nothing is started";
    EXPECT_EQ(edit_arena, nullptr);
}

// The map file opened for the first answer is closed when the input ends
// before the last.
TEST_F(ConsoleStart, EndOfInputAfterTheMapLeavesNoFileOpen)
{
    answer("flat\nctf\n");
    // The listing itself holds a descriptor open while it counts, but does so both times, so the
    // comparison is unaffected.
    auto open_files = [] {
        const auto fds = std::filesystem::directory_iterator("/proc/self/fd");
        return std::distance(std::filesystem::begin(fds), std::filesystem::end(fds));
    };
    // Opened before the first count, so its temporary file is in both counts.
    ConsoleCapture console;
    const auto before = open_files();
    EXPECT_EQ(start_server_interactive(), START_ERR_GENERAL);
    EXPECT_STREQ(current_map_path, "vxl/flat.vxl");
    EXPECT_EQ(open_files(), before);
}

// The questions read whole lines: a terminal that the console's key polling
// put into raw mode is back in line mode while they are asked.
TEST_F(ConsoleStart, TerminalIsInLineModeDuringTheQuestions)
{
    // A pseudo-terminal: the thread types at the master end while the questions read the other end
    // as key_input. O_NOCTTY keeps it from becoming the test's controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    key_input = fopen(ptsname(master), "r");
    ASSERT_NE(key_input, nullptr);
    reset_console_keys();
    kbhit(); // raw from here on
    bool line_mode = false;
    std::thread operator_at_terminal([&] {
        // Gives the start time to reach its first question, where it blocks. The mode is sampled
        // before any answer is written, so the questions cannot be over yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        termios t;
        tcgetattr(fileno(key_input), &t);
        line_mode = (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
        const char answers[] = "flat\nctf\n8\nname\nn\n\n"; // the last Enter ends the pause
        EXPECT_EQ(write(master, answers, sizeof answers - 1), static_cast<ssize_t>(sizeof answers - 1));
    });
    ConsoleCapture console;
    EXPECT_EQ(start_server_interactive(), START_ERR_CLIENT_FILE);
    // The thread writes line_mode, so it may be read only after the join.
    operator_at_terminal.join();
    EXPECT_TRUE(line_mode);
    EXPECT_EQ(console.text(), "s31Game mode ('ctf' or 'tc'):\ns43s73s0\ns90\n");
    reset_console_keys();
    close(master);
}

} // namespace
