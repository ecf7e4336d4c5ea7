/*
 * Checks that server messages reach the console and, when logging is on, the log file, and that
 * the log handle moves through its states as it is opened and closed. Tests open a log in a
 * temporary folder, write through server_print or the log functions, close it and compare the file
 * byte for byte. The log state and settings are global, so the fixture resets both around each
 * test.
 */
#include "shell/config.h"
#include "shell/console_log.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

// The line-limit test hands formats built at run time to the logger.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

class ConsoleLog : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_log();
        reset_config();
    }
    void TearDown() override
    {
        reset_log();
        reset_config();
    }
    TempDir dir;
};

TEST_F(ConsoleLog, PrintsAndLogsTextsWithPercentUnchanged)
{
    ConsoleCapture console;
    config_logging = 1;
    server_log = open_log(dir.file("log.txt").c_str());
    // The text holds conversions but comes without arguments, so it must never be used as a format
    // itself; %n would even write to memory.
    server_print("Player %s%n%d was kicked");
    server_print("second");
    close_log(server_log);
    EXPECT_EQ(console.text(), "\nPlayer %s%n%d was kicked\n\nsecond\n");
    EXPECT_EQ(dir.read("log.txt"), "[INFO] Player %s%n%d was kicked\n[INFO] second\n");
}

TEST_F(ConsoleLog, WithoutLoggingNoFileIsCreated)
{
    ConsoleCapture console;
    config_logging = 0;
    server_print("hello");
    EXPECT_EQ(console.text(), "\nhello\n");
    EXPECT_FALSE(std::ifstream(dir.file("kyr_server_log.txt")).good());
}

TEST_F(ConsoleLog, AppendsAcrossRunsAndStatesFollowOpenClose)
{
    dir.write("log.txt", "[INFO] earlier run\n");
    EXPECT_EQ(log_state, LOG_UNOPENED);
    // Closing a log that was never opened must not move it to LOG_CLOSED.
    close_log(&log_instance);
    EXPECT_EQ(log_state, LOG_UNOPENED);

    LogHandle* h = open_log(dir.file("log.txt").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(log_state, LOG_OPEN);
    log_warn(h, "w %d", 1);
    close_log(h);
    EXPECT_EQ(log_state, LOG_CLOSED);
    close_log(h);
    EXPECT_EQ(log_state, LOG_CLOSED);
    log_error(h, "not written while closed");

    h = open_log(dir.file("log.txt").c_str());
    log_debug(h, "d");
    log_error(h, "e");
    log_fatal(h, "f");
    log_info(nullptr, "null handle writes nothing");
    close_log(h);
    // The earlier line is still there because opening appends, and the error sent between the two
    // openings is absent.
    EXPECT_EQ(dir.read("log.txt"), "[INFO] earlier run\n[WARN] w 1\n[DEBUG] d\n[ERROR] e\n[FATAL] f\n");
}

TEST_F(ConsoleLog, LineLimits)
{
    LogHandle* h = open_log(dir.file("log.txt").c_str());
    // "[INFO]" (6) + format must not exceed 1024.
    std::string fits(1018, 'a');
    std::string too_long(1019, 'b');
    // The length check looks at the format, here just "%s", so this line passes it and is cut
    // afterwards: 7 characters of prefix and 1015 of text.
    log_info(h, "%s", std::string(2000, 'c').c_str()); // formatted line cut to 1022 + '\n'
    log_info(h, fits.c_str(), 0);
    // 6 + 1019 = 1025 is over the limit, so the whole line is dropped rather than cut.
    log_info(h, too_long.c_str(), 0);
    close_log(h);
    std::string log = dir.read("log.txt");
    std::string first = "[INFO] " + std::string(1022 - 7, 'c') + "\n";
    // A format of 1018 passes the check at exactly 1024, but with "[INFO] " the line has 1025
    // characters and still loses its last three.
    std::string second = ("[INFO] " + fits).substr(0, 1022) + "\n";
    EXPECT_EQ(log, first + second);
}

TEST_F(ConsoleLog, UnopenableFileKeepsStateAndConsoleGoesOn)
{
    ConsoleCapture console;
    config_logging = 1;
    server_log = open_log(dir.file("no/such/folder/log.txt").c_str());
    EXPECT_EQ(log_state, LOG_UNOPENED);
    server_print("still printed");
    EXPECT_EQ(console.text(), "\nstill printed\n");
}
