/*
 * Feeds server_config.ini texts to the configuration loader and checks the result in the two
 * places it lands: global settings such as cap_limit and teams, and a StartSettings struct. The
 * fixture's load puts a text into a temporary folder, runs the loader there and then fills start,
 * in that order. The globals outlive a test, so the fixture resets them before and after each one.
 */
#include "shell/config.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

class Config : public ::testing::Test {
  protected:
    void SetUp() override { reset_config(); }
    void TearDown() override { reset_config(); }

    // Loads a server_config.ini with the given text (none when null).
    void load(const char* ini)
    {
        // Null writes nothing but does not remove a file from an earlier load either, so it stands
        // for a missing file only as the first load of a test.
        if (ini) dir.write("server_config.ini", ini);
        // The loader is given no path, so the working directory decides which file it finds.
        ScopedChdir in(dir.path());
        load_server_config();
        read_start_settings(&start);
    }

    TempDir dir;
    StartSettings start{};
};

// Every setting at its default.
static void expect_defaults(const StartSettings& start)
{
    EXPECT_EQ(config_language, 0);
    EXPECT_EQ(config_interactive, 0);
    EXPECT_EQ(config_logging, 0);
    EXPECT_EQ(cap_limit, 3);
    EXPECT_EQ(fog_colour[0], 127);
    EXPECT_EQ(fog_colour[1], 127);
    EXPECT_EQ(fog_colour[2], 127);
    EXPECT_STREQ(teams[0].name, "Team 1");
    EXPECT_STREQ(teams[1].name, "Team 2");
    // Colours are stored blue, green, red, so {196, 0, 0} is a blue team 1 and {0, 196, 0} a green
    // team 2.
    const uint8_t team1[3] = {196, 0, 0}, team2[3] = {0, 196, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(teams[0].colour[i], team1[i]);
        EXPECT_EQ(teams[1].colour[i], team2[i]);
    }
    EXPECT_STREQ(master_host_name, "127.0.0.1");
    EXPECT_STREQ(ip_echo_host_name, "127.0.0.1");
    EXPECT_FALSE(start.has_map);
    EXPECT_EQ(start.mode, 0);
    EXPECT_EQ(start.max_players, 32u);
    EXPECT_STREQ(start.name, "Nemlos Wild");
    EXPECT_EQ(start.register_server, 0);
}

TEST_F(Config, MissingFileGivesEveryDefault)
{
    load(nullptr);
    EXPECT_EQ(server_config, nullptr);
    expect_defaults(start);
}

// The annotated sample lists every key at its default.
TEST_F(Config, SampleFileHoldsTheDefaults)
{
    std::ifstream in(std::string(KYR_SOURCE_DIR) + "/config/server_config.ini");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    load(text.str().c_str());
    ASSERT_NE(server_config, nullptr);
    expect_defaults(start);
    const char* keys[] = {"language", "interactive", "logging",   "caplimit",   "bfog",       "gfog",
                          "rfog",     "bteam1",      "gteam1",    "rteam1",     "bteam2",     "gteam2",
                          "rteam2",   "team1name",   "team2name", "masterhost", "ipechohost", "gamemode",
                          "players",  "name",        "register"};
    // A key missing from the sample would leave the same default behind, so expect_defaults cannot
    // notice it; each key is looked up in the parsed file as well.
    for (const char* key : keys)
        EXPECT_TRUE(iniparser_find_entry(server_config, (std::string("server:") + key).c_str())) << key;
    // The map key stays commented out in the sample because its mere presence sets has_map, even
    // with no value.
    EXPECT_NE(text.str().find("; map = "), std::string::npos) << "the map key is documented";
}

TEST_F(Config, IntegerKeysClampAndKeepLowBytes)
{
    // One of start_field and global is set in each case and the other is null; the check reads
    // through whichever is set.
    struct Case {
        const char* line;
        int StartSettings::*start_field; // or null for a global
        int* global;
        int expected;
    };
    // Numbers are parsed first and clamped afterwards: "abc" parses to 0 and caplimit then rises
    // to 1, while 100 falls to 63. Flags differ in how they take a 2: interactive and logging turn
    // it into 0, register into 1. The language is kept as it is, even 7. Only the exact lower-case
    // "ctf" gives mode 0 here; "CTF" and "ctfx" give 1.
    const Case cases[] = {
        {"caplimit = 0", nullptr, &cap_limit, 1},
        {"caplimit = 100", nullptr, &cap_limit, 63},
        {"caplimit = 64", nullptr, &cap_limit, 63},
        {"caplimit = 63", nullptr, &cap_limit, 63},
        {"caplimit = -5", nullptr, &cap_limit, 1},
        {"caplimit = 0x10", nullptr, &cap_limit, 16}, // strtol base 0
        {"caplimit = 010", nullptr, &cap_limit, 8},
        {"caplimit = 5abc", nullptr, &cap_limit, 5},
        {"caplimit = abc", nullptr, &cap_limit, 1},
        {"interactive = 1", nullptr, &config_interactive, 1},
        {"interactive = 2", nullptr, &config_interactive, 0},
        {"logging = 2", nullptr, &config_logging, 0},
        {"logging = 1", nullptr, &config_logging, 1},
        {"language = 3", nullptr, &config_language, 3},
        {"language = 7", nullptr, &config_language, 7},
        {"register = 2", &StartSettings::register_server, nullptr, 1},
        {"register = 0", &StartSettings::register_server, nullptr, 0},
        {"gamemode = ctf", &StartSettings::mode, nullptr, 0},
        {"gamemode = CTF", &StartSettings::mode, nullptr, 1},
        {"gamemode = tc", &StartSettings::mode, nullptr, 1},
        {"gamemode = xyz", &StartSettings::mode, nullptr, 1},
        {"gamemode = ctfx", &StartSettings::mode, nullptr, 1},
    };
    for (const Case& c : cases) {
        // Neighbouring cases often expect the same value, such as 63 for 100, 64 and 63, so a
        // leftover from the case before could pass for a result.
        reset_config();
        load((std::string("[server]\n") + c.line + "\n").c_str());
        int got = c.global ? *c.global : start.*c.start_field;
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST_F(Config, PlayerLimitComparedUnsigned)
{
    // Seen as unsigned, -1 is 4294967295 and -2147483648 is 2147483648, so both come down to the
    // upper limit of 32. A signed comparison would raise them to 1 instead.
    const std::pair<const char*, uint32_t> cases[] = {{"-1", 32}, {"0", 1},   {"1", 1},
                                                      {"32", 32}, {"33", 32}, {"-2147483648", 32}};
    for (auto [value, expected] : cases) {
        load((std::string("[server]\nplayers = ") + value + "\n").c_str());
        EXPECT_EQ(start.max_players, expected) << value;
    }
}

TEST_F(Config, ColoursKeepLowByteInBlueGreenRedOrder)
{
    // The low byte of each number is kept: 300 - 256 = 44, -1 gives 255, 256 gives 0 and 511 gives
    // 255. The capitals in [Server] and BFog check that section and key names match in any case.
    load("[Server]\nBFog = 300\ngfog = -1\nrfog = 1\n"
         "bteam1 = 1\ngteam1 = 2\nrteam1 = 3\nbteam2 = 256\ngteam2 = 257\nrteam2 = 511\n");
    EXPECT_EQ(fog_colour[0], 44);
    EXPECT_EQ(fog_colour[1], 255);
    EXPECT_EQ(fog_colour[2], 1);
    EXPECT_EQ(teams[0].colour[0], 1);
    EXPECT_EQ(teams[0].colour[1], 2);
    EXPECT_EQ(teams[0].colour[2], 3);
    EXPECT_EQ(teams[1].colour[0], 0);
    EXPECT_EQ(teams[1].colour[1], 1);
    EXPECT_EQ(teams[1].colour[2], 255);
}

TEST_F(Config, TextsAreCut)
{
    std::string long_name(40, 'n');
    std::string long_map(300, 'm');
    // Team names keep 9 characters and the server name 31. The map name is cut before the
    // extension goes on, so the path still ends in .vxl: 4 + 251 + 4 = 259 characters.
    load(("[server]\nteam1name = Blue Bombers\nteam2name = Reds\nname = " + long_name +
          "\nmap = " + long_map + "\nmasterhost = list.example.org\nipechohost = echo.example.org\n")
             .c_str());
    EXPECT_STREQ(teams[0].name, "Blue Bomb");
    EXPECT_STREQ(teams[1].name, "Reds");
    EXPECT_EQ(std::string(start.name), long_name.substr(0, 31));
    ASSERT_TRUE(start.has_map);
    std::string path = start.map_path;
    EXPECT_EQ(path.size(), 259u);
    EXPECT_EQ(path, "vxl/" + long_map.substr(0, 251) + ".vxl");
    EXPECT_STREQ(master_host_name, "list.example.org");
    EXPECT_STREQ(ip_echo_host_name, "echo.example.org");
}

TEST_F(Config, MapKeyPresentButEmpty)
{
    load("[server]\nmap =\n");
    EXPECT_TRUE(start.has_map);
    EXPECT_STREQ(start.map_path, "vxl/.vxl");
    load("[server]\nmap = hills\n");
    EXPECT_STREQ(start.map_path, "vxl/hills.vxl");
}

TEST_F(Config, MalformedOrOversizedFileNeverStopsTheServer)
{
    const std::string cases[] = {
        "",
        "[server\ncaplimit = 5",
        "\x01\x02\xff garbage without sections\n",
        std::string(1 << 20, 'x'),
        "[server]\ncaplimit = 7", // no final line break
    };
    for (const std::string& text : cases) {
        reset_config();
        load(text.c_str());
        // Whatever the library made of it, the settings stay in their ranges.
        EXPECT_GE(cap_limit, 1);
        EXPECT_LE(cap_limit, 63);
        EXPECT_GE(start.max_players, 1u);
        EXPECT_LE(start.max_players, 32u);
    }
    // The loop checks ranges only, so the last text is loaded once more to pin its value: a final
    // line without a line break still counts.
    reset_config();
    load("[server]\ncaplimit = 7");
    EXPECT_EQ(cap_limit, 7);
}
