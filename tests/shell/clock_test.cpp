#include "platform/clock.h"
#include "shell/clock.h"

#include <gtest/gtest.h>

class ServerClock : public ::testing::Test {
  protected:
    void SetUp() override { fake_clock_enable(1000000000, 1700000000); }
    void TearDown() override { fake_clock_disable(); }
};

TEST_F(ServerClock, StartsAtZeroAndCountsSeconds)
{
    fake_clock_set(5000000000); // the counter does not start at 0
    tick_delta = 3.0f;
    start_clock(&server_clock);
    EXPECT_EQ(server_clock, 0.0);
    EXPECT_EQ(tick_delta, 0.0f);
    fake_clock_advance(1500000000);
    read_clock(&server_clock);
    EXPECT_DOUBLE_EQ(server_clock, 1.5);
}

// A float clock at 100 days of uptime steps in whole seconds; the server
// clock must still tell one tick interval from the next.
TEST_F(ServerClock, KeepsTickResolutionAfterHundredDays)
{
    start_clock(&server_clock);
    const int64_t hundred_days = 100LL * 86400 * 1000000000;
    for (int64_t uptime : {int64_t{0}, hundred_days}) {
        fake_clock_set(uptime);
        double before = 0;
        read_clock(&before);
        fake_clock_advance(16666667); // one tick interval, rounded up to a count
        double after = 0;
        read_clock(&after);
        float delta = static_cast<float>(after - before);
        EXPECT_GE(delta, TICK_INTERVAL) << "uptime " << uptime;
        EXPECT_NEAR(delta, 1.0 / 60.0, 1e-6) << "uptime " << uptime;
    }
}

TEST_F(ServerClock, FakeSleepAdvancesCounterAndWallClock)
{
    int64_t wall = wall_clock();
    sleep_ms(1);
    EXPECT_EQ(read_counter(), 1000000);
    for (int i = 0; i < 999; i++) sleep_ms(1);
    EXPECT_EQ(wall_clock(), wall + 1);
    EXPECT_EQ(fake_clock_slept_ms(), 1000);
}

TEST(RealClock, IsMonotonic)
{
    int64_t a = read_counter();
    sleep_ms(2);
    int64_t b = read_counter();
    EXPECT_GE(b - a, counter_frequency() / 1000);
}
