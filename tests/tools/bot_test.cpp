#include "map_download.h"
#include "protocol/join_burst.h"
#include "protocol/messages.h"
#include "shell/server_state.h"
#include "spam_budget.h"
#include "support/loopback.h"
#include "support/map_layout.h"
#include "support/server_reset.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds messages to a download in order; gives the state after each one.
std::vector<int> feed(MapDownload& d, const std::vector<Bytes>& messages)
{
    std::vector<int> states;
    for (const Bytes& m : messages) {
        if (m[0] == MSG_MAP_START)
            states.push_back(map_download_start(d, m.data(), m.size()));
        else
            states.push_back(map_download_chunk(d, m.data(), m.size()));
    }
    return states;
}

// The start and the chunks for a stream, framed as a server frames them.
std::vector<Bytes> frame_stream(const Bytes& compressed, uint32_t announced)
{
    std::vector<Bytes> messages;
    Bytes start(sizeof(MapStartMsg), 0);
    start[0] = MSG_MAP_START;
    memcpy(start.data() + 4, &announced, 4);
    messages.push_back(start);
    for (size_t at = 0; at < compressed.size(); at += MAP_CHUNK_DATA) {
        const size_t n = std::min<size_t>(MAP_CHUNK_DATA, compressed.size() - at);
        Bytes chunk{MSG_MAP_CHUNK};
        chunk.insert(chunk.end(), compressed.begin() + at, compressed.begin() + at + n);
        messages.push_back(chunk);
    }
    return messages;
}

Bytes compress_bytes(const Bytes& stream)
{
    Bytes out(compressBound(stream.size()));
    uLongf length = out.size();
    EXPECT_EQ(compress2(out.data(), &length, stream.data(), stream.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(length);
    return out;
}

// Column i holds 1 + i % 15 colours down to the bottom layer: its top is 64 minus that.
int colours_of(int i)
{
    return 1 + i % 15;
}

class MapFromServerTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_server_state(); }
    void TearDown() override { reset_server_state(); }
    LoopbackNet net;
};

} // namespace

TEST_F(MapFromServerTest, ChunkByChunkInflateGivesTheServersMap)
{
    ASSERT_TRUE(net.connect_clients(1));
    players[0].connected = 1;
    players[0].team = TEAM_NONE;
    players[0].id = 0;
    players[0].peer = net.server_peer(0);
    const Bytes expected = lay_out_map(colours_of, 4000, 11); // random colours: many chunks
    send_map(&players[0]);
    MapDownload d;
    map_download_init(d);
    size_t taken = 0;
    std::vector<int> states;
    ASSERT_TRUE(net.pump_until([&] {
        const auto& got = net.received(0);
        for (; taken < got.size(); taken++) {
            std::vector<int> s = feed(d, {got[taken]});
            states.push_back(s[0]);
        }
        return !states.empty() && states.back() != MAP_PENDING;
    }));
    ASSERT_GT(states.size(), 3u) << "the map should span several chunks";
    for (size_t i = 0; i + 1 < states.size(); i++) EXPECT_EQ(states[i], MAP_PENDING) << "message " << i;
    ASSERT_EQ(states.back(), MAP_COMPLETE);
    EXPECT_EQ(d.bytes, expected);
    std::vector<uint8_t> tops(MAP_COLUMN_COUNT);
    ASSERT_EQ(map_column_tops(d.bytes.data(), d.bytes.size(), tops.data()), 1);
    for (int i : {0, 1, 14, 15, 4000, MAP_COLUMN_COUNT - 1}) EXPECT_EQ(tops[i], 64 - colours_of(i)) << i;
    map_download_reset(d);
}

TEST(MapDownloadTest, BrokenFramingOrStreamFails)
{
    const Bytes map = lay_out_map(colours_of, 3000, 5);
    const Bytes compressed = compress_bytes(map);
    ASSERT_GT(compressed.size(), 3u * MAP_CHUNK_DATA);
    const uint32_t size = static_cast<uint32_t>(compressed.size());
    struct Case {
        const char* what;
        std::vector<Bytes> messages;
        int expected;
    };
    std::vector<Case> cases;
    cases.push_back({"whole", frame_stream(compressed, size), MAP_COMPLETE});
    {
        auto m = frame_stream(compressed, size);
        m.pop_back();
        cases.push_back({"last chunk still to come", m, MAP_PENDING});
    }
    {
        auto m = frame_stream(compressed, size);
        m[1].pop_back(); // a short chunk before the last
        cases.push_back({"short chunk before the last", m, MAP_FAILED});
    }
    cases.push_back({"more bytes than announced", frame_stream(compressed, size - 10), MAP_FAILED});
    {
        Bytes padded = compressed;
        padded.insert(padded.end(), 5, 0); // stream ends before the announced size
        cases.push_back({"bytes after the stream", frame_stream(padded, size + 5), MAP_FAILED});
    }
    {
        Bytes cut(compressed.begin(), compressed.end() - 4); // the stream's check value missing
        cases.push_back({"stream cut short", frame_stream(cut, size - 4), MAP_FAILED});
    }
    {
        Bytes corrupt = compressed;
        corrupt[MAP_CHUNK_DATA + 7] ^= 0x55;
        cases.push_back({"corrupt byte", frame_stream(corrupt, size), MAP_FAILED});
    }
    {
        auto m = frame_stream(compressed, size);
        m.insert(m.begin() + 2, Bytes{MSG_MAP_CHUNK}); // a chunk without data
        cases.push_back({"empty chunk", m, MAP_FAILED});
    }
    for (const Case& c : cases) {
        MapDownload d;
        map_download_init(d);
        std::vector<int> states = feed(d, c.messages);
        EXPECT_EQ(states.back(), c.expected) << c.what;
        if (c.expected == MAP_COMPLETE) {
            EXPECT_EQ(d.bytes, map) << c.what;
        }
        map_download_reset(d);
    }
}

TEST(MapDownloadTest, ColumnWalkWantsExactlyEveryColumn)
{
    const Bytes map = lay_out_plain_map(0);
    EXPECT_EQ(map_column_tops(map.data(), map.size(), nullptr), 1);
    Bytes longer = map;
    longer.push_back(0);
    EXPECT_EQ(map_column_tops(longer.data(), longer.size(), nullptr), 0);
    EXPECT_EQ(map_column_tops(map.data(), map.size() - 1, nullptr), 0);
    Bytes broken = map;
    broken[1] = 60; // first span claims colours from 60 to an end above it
    broken[2] = 50;
    EXPECT_EQ(map_column_tops(broken.data(), broken.size(), nullptr), 0);
}

// A long seeded run against the server's own rule: +1 per counted message,
// the count lowered by 3 in the first tick of each wall-clock second when it
// is above 0, a kick when it was above 10 before a message. Messages arrive
// up to one tick and 30 ms late, and the demand comes in bursts.
TEST(SpamBudgetTest, LongRunStaysWithinThePace)
{
    std::mt19937 rng(17);
    constexpr double RUN_SECONDS = 3 * 3600;
    constexpr double TICK = 1.0 / 60.0;
    SpamBudget budget;
    spam_budget_reset(budget, 0);
    std::vector<double> sent;
    std::uniform_real_distribution<double> gap(0.0, 0.4);
    std::uniform_real_distribution<double> delay(0.0, 0.03);
    for (double t = 0.0; t < RUN_SECONDS;) {
        t += (rng() % 4 == 0) ? gap(rng) : gap(rng) * 0.05; // bursts
        if (spam_budget_take(budget, static_cast<int64_t>(std::floor(t)))) sent.push_back(t);
    }
    // At most 11 in any one second.
    size_t first = 0;
    size_t most = 0;
    for (size_t i = 0; i < sent.size(); i++) {
        while (sent[i] - sent[first] >= 1.0) first++;
        most = std::max(most, i - first + 1);
    }
    EXPECT_LE(most, 11u);
    // 3 per second on average, and the budget is used, not starved.
    const double rate = static_cast<double>(sent.size()) / RUN_SECONDS;
    EXPECT_LE(rate, 3.0 + 1e-3);
    EXPECT_GT(rate, 2.9);

    // The server's side: arrivals handled in the tick after they land.
    int32_t count = 0;
    int64_t last_second = 0;
    int kicks = 0;
    size_t next = 0;
    std::deque<double> arrivals;
    for (double t : sent) arrivals.push_back(t + delay(rng));
    std::sort(arrivals.begin(), arrivals.end());
    for (double tick = 0.0; tick < RUN_SECONDS + 1.0; tick += TICK) {
        for (; next < arrivals.size() && arrivals[next] <= tick; next++) {
            if (count > 10) kicks++;
            count++;
        }
        const int64_t second = static_cast<int64_t>(std::floor(tick));
        if (second != last_second) {
            last_second = second;
            if (count > 0) count -= 3;
        }
    }
    EXPECT_EQ(kicks, 0);
}

TEST(SpamBudgetTest, FreshBudgetAllowsABurstThenThreeASecond)
{
    SpamBudget budget;
    spam_budget_reset(budget, 100);
    int burst = 0;
    while (spam_budget_take(budget, 100)) burst++;
    EXPECT_EQ(burst, BUDGET_CEILING);
    int next_second = 0;
    while (spam_budget_take(budget, 101)) next_second++;
    EXPECT_EQ(next_second, 3);
    // A quiet stretch never banks more than the ceiling.
    int after_quiet = 0;
    while (spam_budget_take(budget, 200)) after_quiet++;
    EXPECT_EQ(after_quiet, BUDGET_CEILING);
}
