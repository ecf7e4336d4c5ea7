#include "shell/config.h"
#include "shell/public_ip.h"
#include "support/stand_ins.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class PublicIp : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_config(); // the IP-echo host is 127.0.0.1
        // Skipping in SetUp keeps the test body from running, so a machine that refuses port 80
        // reports a skip and not a failure.
        if (!echo.ok()) GTEST_SKIP() << "cannot bind TCP port 80 on 127.0.0.1 (needs root or a free port)";
    }
    void TearDown() override { reset_config(); }
    EchoStandIn echo;
    char buffer[IP_QUERY_BUFFER_BYTES];
};

TEST_F(PublicIp, SendsTheExactRequestAndJoinsSegments)
{
    echo.answer({"HTTP/1.0 200 OK\r\n", "Content-Length: 11\r\n\r\n", "203.0.113.7"});
    ASSERT_EQ(query_public_ip(buffer), 0);
    EXPECT_STREQ(buffer, "203.0.113.7");
    EXPECT_EQ(echo.request(),
              "GET /n09230945.asp HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\nUser-Agent: MSIE\r\n\r\n");
}

TEST_F(PublicIp, RepliesAndWhatTheyGive)
{
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
    const std::string long_head = head + "Content-Length: 600\r\n\r\n";
    // Padding puts the colon of "Content-Length:" on byte 511. The prefix takes 50 bytes, the
    // padding 444 and the line break with the header name 17, so the number arrives just past what
    // the query keeps.
    std::string at_end = head + "X-Pad: ";
    at_end += std::string(511 - at_end.size() - 15 - 2, 'p') + "\r\nContent-Length:";
    struct Case {
        const char* what;
        std::vector<std::string> segments;
        int rc;
        std::string body;
    };
    // The body is the shorter of the announced length and what arrived: 50 announced with 7 sent
    // gives 7 characters, 3 announced gives "1.2". With a 66-byte head, 445 of the 600 x's fit
    // within 511 bytes.
    const Case cases[] = {
        {"no Content-Length", {head + "\r\n", "1.2.3.4"}, 1, ""},
        {"length 0", {head + "Content-Length: 0\r\n\r\n1.2.3.4"}, 0, ""},
        {"length beyond the body", {head + "Content-Length: 50\r\n\r\n", "1.2.3.4"}, 0, "1.2.3.4"},
        {"length short of the body", {head + "Content-Length: 3\r\n\r\n1.2.3.4"}, 0, "1.2"},
        {"length read as %i does", {head + "Content-Length: 0x3\r\n\r\n1.2.3.4"}, 0, "1.2"},
        {"negative length", {head + "Content-Length: -5\r\n\r\n1.2.3.4"}, 1, ""},
        {"no number", {head + "Content-Length: abc\r\n\r\n1.2.3.4"}, 1, ""},
        {"headers never end", {head + "Content-Length: 7\r\n1.2.3.4"}, 1, ""},
        {"over 511 bytes: body cut",
         {long_head, std::string(600, 'x')},
         0,
         std::string(511 - long_head.size(), 'x')},
        {"over 511 bytes: headers cut",
         {head + "Content-Length: 7\r\nX-Pad: " + std::string(600, 'p') + "\r\n\r\n1.2.3.4"},
         1,
         ""},
        {"header name at the very end", {at_end, "5\r\n\r\n1.2.3.4"}, 1, ""},
        {"closed without a reply", {}, 1, ""},
    };
    ASSERT_EQ(at_end.size(), 511u);
    for (const Case& c : cases) {
        echo.answer(c.segments);
        int rc = query_public_ip(buffer);
        echo.request();
        EXPECT_EQ(rc, c.rc) << c.what;
        if (rc == 0) {
            EXPECT_EQ(std::string(buffer), c.body) << c.what;
        }
    }
}

TEST_F(PublicIp, StalledReplyEndsAtTheReceiveTimeout)
{
    // The connection is held open 300 ms past the receive timeout. The whole body has arrived by
    // then, yet the query is expected to keep reading until the timeout and still return 0.
    echo.answer({"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n1.2.3.4"}, IP_QUERY_TIMEOUT_MS + 300);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(query_public_ip(buffer), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ(buffer, "1.2.3.4");
    EXPECT_GE(waited, std::chrono::milliseconds(IP_QUERY_TIMEOUT_MS - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(IP_QUERY_TIMEOUT_MS + 1000));
}

TEST(PublicIpFailures, NoAddressOrNoServiceFails)
{
    reset_config();
    char buffer[IP_QUERY_BUFFER_BYTES];
    snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "%s", "no-such-host.invalid");
    EXPECT_EQ(query_public_ip(buffer), 1);
    // 127.0.0.2 is loopback too, and nothing listens on its port 80.
    snprintf(ip_echo_host_name, sizeof ip_echo_host_name, "%s", "127.0.0.2");
    EXPECT_EQ(query_public_ip(buffer), 1);
    reset_config();
}

} // namespace
