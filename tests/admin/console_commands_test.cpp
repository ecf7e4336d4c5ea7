/*
 * Types console commands key by key through console_input and checks the printed reply, the server
 * state and, where a loopback client is connected, the messages that reach it. Every test runs in
 * its own temporary directory with a small language file, so maps and lists are real files and the
 * expected texts are fixed here. Messages are collected up to a marker, which lets a test also
 * show that nothing was sent.
 */
#include "admin/console_commands.h"
#include "admin/removal.h"
#include "platform/console_keys.h"
#include "protocol/messages.h"
#include "rules/player.h"
#include "shell/config.h"
#include "shell/lang.h"
#include "shell/main_loop.h"
#include "shell/round.h"
#include "shell/server_state.h"
#include "support/console_capture.h"
#include "support/lang_fixture.h"
#include "support/loopback.h"
#include "support/marker.h"
#include "support/server_reset.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

class ConsoleCommands : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The language file has to exist before it is loaded. Its texts differ from one another,
        // so the printed line shows which one a command chose.
        write_lang_file(dir_.path(), "EN",
                        {{23, 6, "fog %i %i %i", 0},
                         {34, 1, "unknown", 0},
                         {36, 1, "no map", 0},
                         {37, 2, "%s is an admin now", 0},
                         {39, 2, "%s was kicked", 0},
                         {41, 3, "map %s in %i", 0},
                         {50, 2, "%s was banned", 0},
                         {53, 2, "player %i was banned", 0},
                         {55, 2, "player %i was kicked", 0}});
        load_lang_strings("KyrLang", 0);
        fake_keys_enable();
        // Without an echo stream the typed characters stay out of the captured text, which then
        // holds only what the console code prints itself.
        key_echo = nullptr;
        reset_server_state();
        for (Player& p : players) p = Player{};
        snprintf(current_map_path, sizeof current_map_path, "vxl/first.vxl");
    }
    void TearDown() override
    {
        // The keyboard and the echo are global to the process and are put back for tests outside
        // this fixture.
        fake_keys_disable();
        key_echo = stdout;
        reset_server_state();
        free_lang_strings();
    }

    // Types the keys one at a time as the main loop hands them over; the
    // first -1 (quit) is returned, else 0.
    static int type(const std::string& keys)
    {
        // All keys are queued first and then taken one per call. A quit returns at once and leaves
        // any later keys in the queue.
        fake_keys_push(keys.data(), keys.size());
        while (kbhit())
            if (console_input() < 0) return -1;
        return 0;
    }

    // A connected slot that has not joined, without a client behind it.
    static void seat(int id)
    {
        // With no team the slot counts as not joined, so a kick is reported by number and not by
        // name. The player count is raised by hand because no connection handler runs here.
        Player& p = players[id];
        p.connected = 1;
        p.team = TEAM_NONE;
        p.id = id;
        snprintf(p.name, sizeof p.name, "named");
        player_count++;
    }

    // The order of these two matters: cwd_ is built from dir_'s path and, as members are destroyed
    // in reverse, is gone before dir_ is.
    TempDir dir_;
    ScopedChdir cwd_{dir_.path()};
};

TEST_F(ConsoleCommands, SlotCommandsMatchAsTheFormattedScanDoes)
{
    struct Case {
        const char* line;
        std::initializer_list<int> seated;
        int freed; // the slot the command frees, or -1
        int admin; // the slot made admin, or -1
        const char* printed;
    };
    // The console takes kick3 as kick 3, unlike the chat, but a leading blank or a capital spoils
    // the match. For kick 010 both 8 and 10 are seated, so a decimal reading would free the wrong
    // one. 04294967296 starts with 0 and is read as octal: 042, which is 34, ends at the 9 and
    // names no slot.
    const Case cases[] = {
        {"kick 3", {3}, 3, -1, "\nplayer 3 was kicked\n"},
        {"kick3", {3}, 3, -1, "\nplayer 3 was kicked\n"},
        {"kick   3 and more", {3}, 3, -1, "\nplayer 3 was kicked\n"},
        {"kick 03", {3}, 3, -1, "\nplayer 3 was kicked\n"},
        {"kick 0x3", {3}, 3, -1, "\nplayer 3 was kicked\n"},
        {"kick 010", {8, 10}, 8, -1, "\nplayer 8 was kicked\n"},
        {"kick 5", {3}, -1, -1, "\nunknown\n"},
        {"kick 40", {3}, -1, -1, "\nunknown\n"},
        {"kick -1", {3}, -1, -1, "\nunknown\n"},
        // Numbers beyond the 32-bit range name no slot, whatever their low bits.
        {"kick 4294967296", {0}, -1, -1, "\nunknown\n"},
        {"kick 0x100000003", {3}, -1, -1, "\nunknown\n"},
        {"kick -4294967293", {3}, -1, -1, "\nunknown\n"},
        {"ban 99999999999999999999", {3}, -1, -1, "\nunknown\n"},
        {"admin 04294967296", {0}, -1, -1, "\nunknown\n"},
        {"kick", {3}, -1, -1, "\nunknown\n"},
        {" kick 3", {3}, -1, -1, "\nunknown\n"},
        {"ban 3", {3}, 3, -1, "\nplayer 3 was banned\n"},
        {"ban 4", {3}, -1, -1, "\nunknown\n"},
        {"admin 3", {3}, -1, 3, "\nnamed is an admin now\n"},
        {"admin 31", {3}, -1, -1, "\nunknown\n"},
        {"Quit", {3}, -1, -1, "\nunknown\n"},
        {"quit now", {3}, -1, -1, "\nunknown\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Empties the slots between cases, so that a player seated or made admin by one line
        // cannot satisfy the next.
        for (Player& p : players) p = Player{};
        for (int id : c.seated) seat(id);
        ConsoleCapture console;
        EXPECT_EQ(type(std::string(c.line) + "\r"), 0);
        EXPECT_EQ(console.text(), c.printed);
        // Looks at each seated slot, not just the target, to catch a command that hits the wrong
        // player as well.
        for (int id : c.seated) {
            EXPECT_EQ(players[id].connected, id == c.freed ? 0 : 1) << "slot " << id;
            EXPECT_EQ(players[id].admin, id == c.admin ? 1 : 0) << "slot " << id;
        }
        EXPECT_STREQ(console_line, "") << "the line is emptied after every command";
    }
}

TEST_F(ConsoleCommands, QuitAndExitEndTheLoopExactly)
{
    // The commands end the loop only through the return value; the console is reset so that the
    // next word starts on an empty line.
    EXPECT_EQ(type("quit\r"), -1);
    reset_console();
    EXPECT_EQ(type("exit\n"), -1);
    reset_console();
    ConsoleCapture console;
    // The whole line must match, so a longer word is an unknown command and the loop goes on.
    EXPECT_EQ(type("exit2\r"), 0);
    EXPECT_EQ(console.text(), "\nunknown\n");
}

TEST_F(ConsoleCommands, LineEditing)
{
    // The keys below are given with their length, as the last one is a zero byte that would end a
    // plain string early.
    ConsoleCapture console;
    // Enter and Backspace on an empty line, and the key code 0, do nothing.
    EXPECT_EQ(type(std::string("\r\b\x7f\0", 4)), 0);
    EXPECT_EQ(console.text(), "");
    EXPECT_STREQ(console_line, "");

    // Each erase prints a line break and the remaining text again. The third erase of the next
    // group finds the line empty and prints nothing.
    type("kic\b");
    EXPECT_STREQ(console_line, "ki");
    EXPECT_EQ(console.text(), "\nki");
    type("\x7f\x7f\x7f");
    EXPECT_STREQ(console_line, "");
    EXPECT_EQ(console.text(), "\nki\nk\n") << "the erase key of a terminal is Backspace too";

    // Characters past the 63rd are dropped; the line runs with the first 63.
    const std::string name(59, 'a');
    // The word map, a blank and 59 letters fill the 63 characters exactly. The bcd typed after
    // them must be lost, or the map would not be found under this name.
    dir_.write("vxl/" + name + ".vxl", "map");
    type("map " + name + "bcd");
    EXPECT_EQ(std::strlen(console_line), 63u);
    type("\r");
    EXPECT_STREQ(current_map_path, ("vxl/" + name + ".vxl").c_str());
}

TEST_F(ConsoleCommands, MapAndFogTellEveryPeer)
{
    LoopbackNet net;
    ASSERT_TRUE(net.connect_clients(1));
    dir_.write("vxl/next.vxl", "map");
    // The change is set ten seconds after last_second, so 1000 gives 1010.
    last_second = 1000;

    struct Case {
        const char* line;
        const char* path_after;
        int64_t change_after;
        const char* printed;
        Bytes sent;
    };
    // The map message carries the delay in seconds, a zero byte and the path with its terminator.
    Bytes next_msg = {MSG_MAP_CHANGE, 10, 0};
    for (char ch : std::string("vxl/next.vxl")) next_msg.push_back(static_cast<uint8_t>(ch));
    next_msg.push_back(0);
    // Each fog number is printed as typed but sent as its low byte, blue first: 300 becomes 300 -
    // 256 = 44, and -1 becomes 255. 4294967551 is 2^32 + 255 and is refused by the scan instead of
    // being cut to 255. Two numbers are not enough.
    const Case cases[] = {
        {"map next", "vxl/next.vxl", 1010, "\nmap vxl/next.vxl in 10\n", next_msg},
        {"map missing", "vxl/first.vxl", 0, "\nno map\n", {}},
        {"fog 300 0 0", "vxl/first.vxl", 0, "\nfog 300 0 0\n", {MSG_FOG_COLOUR, 0, 0, 0, 44}},
        {"fog 255 0 0", "vxl/first.vxl", 0, "\nfog 255 0 0\n", {MSG_FOG_COLOUR, 0, 0, 0, 255}},
        {"fog 0x10 010 -1", "vxl/first.vxl", 0, "\nfog 16 8 -1\n", {MSG_FOG_COLOUR, 0, 255, 8, 16}},
        {"fog 1 2", "vxl/first.vxl", 0, "\nunknown\n", {}},
        {"fog 4294967551 0 0", "vxl/first.vxl", 0, "\nunknown\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A case may change the map path, the change time or the fog, so these are set back before
        // each line is typed.
        snprintf(current_map_path, sizeof current_map_path, "vxl/first.vxl");
        map_change_time = 0;
        reset_config();
        ConsoleCapture console;
        type(std::string(c.line) + "\r");
        EXPECT_EQ(console.text(), c.printed);
        EXPECT_STREQ(current_map_path, c.path_after);
        EXPECT_EQ(map_change_time, c.change_after);
        std::vector<Bytes> expected;
        // A case without a message expects an empty list, which shows that a refused command
        // reaches no client.
        if (!c.sent.empty()) expected.push_back(c.sent);
        EXPECT_EQ(received_before_marker(net, 0), expected);
        // Only the fog messages are five bytes long; their last three bytes must equal the stored
        // colour in the same order.
        if (c.sent.size() == 5) {
            EXPECT_EQ(0, std::memcmp(fog_colour, &c.sent[2], 3)) << "blue, green, red";
        }
    }
}

// "map reset" keeps the current path, however long; the message carries it
// cut to the 120 characters it has room for, with its terminator.
TEST_F(ConsoleCommands, MapResetSchedulesTheCurrentMapAndCutsALongPath)
{
    LoopbackNet net;
    ASSERT_TRUE(net.connect_clients(1));
    last_second = 500;
    // The path is eight characters longer than the name. At 116 the cut takes off exactly the
    // extension, at 117 also the last letter of the name, and 5 leaves the path whole.
    for (size_t name_length : {size_t{5}, size_t{116}, size_t{117}, size_t{200}}) {
        SCOPED_TRACE(name_length);
        const std::string path = "vxl/" + std::string(name_length, 'r') + ".vxl";
        dir_.write(path, "map");
        snprintf(current_map_path, sizeof current_map_path, "%s", path.c_str());
        map_change_time = 0;
        ConsoleCapture console;
        type("map reset\r");
        EXPECT_EQ(console.text(), "\nmap " + path + " in 10\n");
        EXPECT_EQ(current_map_path, path);
        EXPECT_EQ(map_change_time, 510);

        // For a short path substr returns all of it, so one expectation serves both sides of the
        // limit.
        const std::string carried = path.substr(0, 120);
        Bytes expected = {MSG_MAP_CHANGE, 10, 0};
        expected.insert(expected.end(), carried.begin(), carried.end());
        expected.push_back(0);
        EXPECT_EQ(received_before_marker(net, 0), std::vector<Bytes>{expected});
    }

    // The current path still names the last map, but its file is gone. The reset must look for the
    // file and schedule nothing when it is missing.
    std::remove(current_map_path);
    map_change_time = 0;
    ConsoleCapture console;
    type("map reset\r");
    EXPECT_EQ(console.text(), "\nno map\n");
    EXPECT_EQ(map_change_time, 0);
}

TEST_F(ConsoleCommands, AdminOfAConnectedClientIsListedAndTold)
{
    LoopbackNet net;
    ASSERT_TRUE(net.connect_clients(1));
    Player& p = players[0];
    seat(0);
    // Ties slot and connection together in both directions, as seat leaves the slot without a
    // client and the notice needs one to go to.
    p.peer = net.server_peer(0);
    p.peer->data = &p.id;
    // The list is left without a final line break, to show that the new entry brings its own and
    // does not run into the last line.
    dir_.write("adminlist.txt", "# admins");
    ConsoleCapture console;
    type("admin 0\r");
    EXPECT_EQ(p.admin, 1);
    EXPECT_EQ(dir_.read("adminlist.txt"), "# admins\n" + dotted(net.client_address(0)) + "\t# named");
    const Bytes told = {MSG_PLAYER_NOTICE, 0, 27};
    EXPECT_EQ(received_before_marker(net, 0), std::vector<Bytes>{told});
}

} // namespace
