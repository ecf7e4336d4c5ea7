/*
 * Drives the console key source through kbhit, which polls, and getche, which takes one key and
 * echoes it, with input from three places: bytes pushed in memory, a pipe and a pseudo-terminal.
 * The globals key_input and key_echo choose where keys come from and where the echo goes, so the
 * fixtures set them before a test and put stdin or stdout back after it. When the input stream is
 * swapped, reset_console_keys follows the swap, both on the way in and on the way out. The
 * terminal tests also fork children that die or exit, and judge the terminal they leave behind
 * from the parent.
 */
#include "platform/console_keys.h"
#include "platform/stop_signal.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads every waiting key.
std::vector<int> drain()
{
    // getche runs only after kbhit has said yes, so a 0 in the list is a real key 0 and not the 0
    // that an empty queue gives.
    std::vector<int> keys;
    while (kbhit()) keys.push_back(getche());
    return keys;
}

class FakeKeys : public ::testing::Test {
  protected:
    void SetUp() override
    {
        key_echo = nullptr;
        fake_keys_enable();
    }
    void TearDown() override
    {
        fake_keys_disable();
        key_echo = stdout;
    }
};

TEST_F(FakeKeys, MapsEnterAndEraseKeys)
{
    struct Case {
        std::string bytes;
        std::vector<int> keys;
    };
    // Enter is 13 and erase is 8 whichever byte the terminal sends: \n and \r both give 13, 0x7f
    // and \b both give 8.
    const Case cases[] = {
        {"quit\n", {'q', 'u', 'i', 't', 13}},
        {"quit\r", {'q', 'u', 'i', 't', 13}},
        {"a\r\nb", {'a', 13, 'b'}}, // CR LF is one Enter
        {"\r\r\n\n", {13, 13, 13}}, // but CR CR LF LF are three
        {"ab\x7f", {'a', 'b', 8}},  // terminal erase key
        {"a\bb", {'a', 8, 'b'}},
        {std::string("\0x", 2), {0, 'x'}}, // key 0 is passed on for the console to ignore
    };
    for (const Case& c : cases) {
        fake_keys_enable();
        // The length is passed along because the last case begins with a zero byte, which would
        // end a C string at once.
        fake_keys_push(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(drain(), c.keys) << "bytes " << testing::PrintToString(c.bytes);
    }
}

TEST_F(FakeKeys, PollDoesNotConsumeAndEmptyQueueReadsNothing)
{
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(getche(), 0);
    fake_keys_push("k");
    EXPECT_TRUE(kbhit());
    // The second poll shows that the first one left the key in the queue.
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getche(), 'k');
    EXPECT_FALSE(kbhit());
}

TEST_F(FakeKeys, EchoesEachKeyAsRead)
{
    FILE* echo = tmpfile();
    key_echo = echo;
    fake_keys_push("ab\x7f\r");
    drain();
    rewind(echo);
    char buf[16] = {};
    size_t n = fread(buf, 1, sizeof buf, echo);
    // Four keys give four echoed bytes: 0x7f comes out as the backspace it maps to, and \r as a
    // newline.
    EXPECT_EQ(std::string(buf, n), "ab\b\n");
    fclose(echo);
}

// The real source, fed through a pipe as a service's or a script's stdin.
class PipedKeys : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds), 0);
        // The stream takes over fds[0], so TearDown closes the read end with fclose and only the
        // write end by its descriptor.
        key_input = fdopen(fds[0], "r");
        key_echo = nullptr;
        reset_console_keys();
    }
    void TearDown() override
    {
        // A test that called close_writer has left -1 here, which keeps the descriptor from being
        // closed twice.
        if (fds[1] >= 0) close(fds[1]);
        fclose(key_input);
        key_input = stdin;
        key_echo = stdout;
        reset_console_keys();
    }
    void send(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
    void close_writer()
    {
        // The pipe has no other write end, so this close is what lets the reader see the end of
        // input.
        close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST_F(PipedKeys, ReadsBytesAsKeysAndStopsAtEndOfInput)
{
    EXPECT_FALSE(kbhit()); // nothing written yet: the poll does not block
    send("kick 3\r\nquit\n");
    EXPECT_EQ(drain(), (std::vector<int>{'k', 'i', 'c', 'k', ' ', '3', 13, 'q', 'u', 'i', 't', 13}));
    EXPECT_FALSE(kbhit());
    close_writer();
    for (int i = 0; i < 3; i++) EXPECT_FALSE(kbhit()); // ended for good
    EXPECT_EQ(getche(), 0);
}

TEST_F(PipedKeys, KeysAlreadyBufferedByALineReadAreNotLost)
{
    send("answer\nexit\n");
    char line[32];
    ASSERT_NE(fgets(line, sizeof line, key_input), nullptr); // pulls the whole pipe into the buffer
    EXPECT_STREQ(line, "answer\n");
    // These bytes have left the pipe and sit in the stream's buffer, so a poll of the descriptor
    // alone would find nothing.
    EXPECT_EQ(drain(), (std::vector<int>{'e', 'x', 'i', 't', 13}));
}

} // namespace

namespace {

// A pseudo-terminal stands in for the operator's terminal.
class TerminalKeys : public ::testing::Test {
  protected:
    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        // The slave side can be opened only after grantpt and unlockpt, so the order of these
        // calls matters.
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        terminal = fopen(ptsname(master), "r");
        ASSERT_NE(terminal, nullptr);
        key_input = terminal;
        key_echo = nullptr;
        reset_console_keys();
    }
    void TearDown() override
    {
        // Comes first, while the terminal is still open and key_input still points to it.
        restore_terminal();
        key_input = stdin;
        key_echo = stdout;
        reset_console_keys();
        if (terminal) fclose(terminal);
        close(master);
    }
    bool line_mode()
    {
        termios t;
        tcgetattr(fileno(terminal), &t);
        return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
    int master = -1;
    FILE* terminal = nullptr;
};

TEST_F(TerminalKeys, RawWhilePolledAndRestoredAfter)
{
    ASSERT_TRUE(line_mode());
    EXPECT_FALSE(kbhit());
    EXPECT_FALSE(line_mode()) << "polling switches to raw input";
    termios t;
    tcgetattr(fileno(terminal), &t);
    EXPECT_TRUE(t.c_lflag & ISIG) << "Ctrl-C still raises SIGINT";

    ASSERT_EQ(write(master, "k\r", 2), 2);
    std::vector<int> keys;
    // Bytes written to the master may take a moment to reach the other side, so the loop polls up
    // to 200 times with 1 ms between empty polls.
    for (int i = 0; i < 200 && keys.size() < 2; i++) {
        if (kbhit())
            keys.push_back(getche());
        else
            usleep(1000);
    }
    EXPECT_EQ(keys, (std::vector<int>{'k', 13})) << "keys arrive without waiting for a line";

    restore_terminal();
    EXPECT_TRUE(line_mode());
}

TEST_F(TerminalKeys, FatalSignalRestoresTheTerminal)
{
    // The mode belongs to the terminal and not to a process, so the parent can see the state the
    // child left.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kbhit();
        raise(SIGSEGV);
        // Reached only if the signal did not end the child; WIFSIGNALED is then false and the test
        // fails.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "the signal still ends the process";
    EXPECT_TRUE(line_mode());
}

// A second Ctrl-C, for a server stuck before its loop saw the first, ends
// the process at once; the operator's terminal is not left raw.
TEST_F(TerminalKeys, SecondStopSignalRestoresTheTerminal)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        install_stop_signals();
        kbhit();
        // The first signal only asks for a stop and the child runs on to the second, which must
        // end it as SIGINT.
        raise(SIGINT);
        raise(SIGINT);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the second signal ends the process";
    EXPECT_TRUE(line_mode());
}

TEST_F(TerminalKeys, ExitRestoresTheTerminal)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kbhit();
        // Unlike _exit, exit runs the handlers registered with atexit, and the child makes no
        // restoring call of its own.
        exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(line_mode());
}

} // namespace
