// The honest bot moves its reported position on by its keys. The server takes
// a report within 3 blocks of its own physics and answers any other with a
// correction, so the bot's walk has to keep close to the server's.
#include "honest.h"
#include "protocol/messages.h"
#include "rules/physics.h"
#include "rules/player.h"
#include "shell/clock.h"
#include "support/world_fixture.h"
#include "world/edit.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int32_t GROUND = 40;
constexpr int32_t ID = 0;
// Well inside the server's tolerance of 3, so that a second between two
// reports leaves room for what the bot does not model (jumps, the eye lag).
constexpr float CLOSE = 0.75f;

class BotWalkTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        start_movement_world(GROUND);
        bot = std::make_unique<Bot>();
        tops.assign(MAP_COLUMN_COUNT, GROUND);
        bot->tops = tops.data();
        bot->have_map = 1;
    }
    void TearDown() override { end_movement_world(); }

    // The server's player at rest on the ground at (x, y), and the bot
    // starting from the same position with the same keys and view.
    Player& start(float x, float y, uint32_t keys, Vec3 forward)
    {
        Player& p = players[ID];
        init_player(p, ID, TEAM_1, WEAPON_SEMI, TOOL_GUN, 0, 0x7f7f7f, "walker");
        spawn_player(ID, x, y);
        for (int i = 0; i < 120; i++) tick();
        set_orientation(p, forward);
        p.input_forward = (keys & INPUT_FORWARD) != 0;
        p.input_back = (keys & INPUT_BACK) != 0;
        p.input_left = (keys & INPUT_LEFT) != 0;
        p.input_right = (keys & INPUT_RIGHT) != 0;
        p.input_crouch = (keys & INPUT_CROUCH) != 0;
        p.input_sneak = (keys & INPUT_SNEAK) != 0;
        bot->anchor = p.position;
        bot->position = p.position;
        bot->velocity = Vec3{0.0f, 0.0f, 0.0f};
        bot->forward = forward;
        bot->keys = keys;
        bot->last_motion = 0.0;
        return p;
    }
    static void tick()
    {
        server_clock += TICK_INTERVAL;
        move_player(ID);
    }
    // Both walk for `seconds`, the bot stepped at its own poll rate.
    void walk(double seconds, double* bot_clock)
    {
        const int ticks = static_cast<int>(std::lround(seconds / TICK_INTERVAL));
        for (int i = 0; i < ticks; i++) {
            tick();
            *bot_clock += TICK_INTERVAL;
            bot_move_on(*bot, *bot_clock);
        }
    }

    std::unique_ptr<Bot> bot;
    std::vector<uint8_t> tops;
};

TEST_F(BotWalkTest, KeepsCloseToTheServersWalkOnOpenGround)
{
    const float d = std::sqrt(0.5f);
    struct Case {
        const char* name;
        uint32_t keys;
        Vec3 forward;
    };
    const Case cases[] = {
        {"forward along x", INPUT_FORWARD, {1.0f, 0.0f, 0.0f}},
        {"forward on a slant", INPUT_FORWARD, {d, -d, 0.0f}},
        {"back", INPUT_BACK, {0.0f, 1.0f, 0.0f}},
        {"strafing right", INPUT_RIGHT, {1.0f, 0.0f, 0.0f}},
        {"diagonal", INPUT_FORWARD | INPUT_LEFT, {0.0f, -1.0f, 0.0f}},
        {"sneaking", INPUT_FORWARD | INPUT_SNEAK, {-1.0f, 0.0f, 0.0f}},
        {"crouched", INPUT_FORWARD | INPUT_CROUCH, {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        lay_flat_map(GROUND);
        Player& p = start(256.5f, 256.5f, c.keys, c.forward);
        const Vec3 from = p.position;
        double clock = 0.0;
        // A report a second, over a few seconds of walking from rest.
        for (int second = 1; second <= 4; second++) {
            walk(1.0, &clock);
            EXPECT_NEAR(bot->position.x, p.position.x, CLOSE) << c.name << " after " << second << " s";
            EXPECT_NEAR(bot->position.y, p.position.y, CLOSE) << c.name << " after " << second << " s";
        }
        // It really walked, and stayed on the ground as the server has it.
        EXPECT_GT(std::hypot(p.position.x - from.x, p.position.y - from.y), 4.0f) << c.name;
        if (!(c.keys & INPUT_CROUCH)) {
            EXPECT_NEAR(bot->position.z, p.position.z, CLOSE) << c.name;
        }
    }
}

TEST_F(BotWalkTest, StopsAtAWallAsTheServerDoes)
{
    // A wall three blocks high across x = 262: no step-up gets over it.
    lay_map([](int32_t x, int32_t) { return x >= 262 ? GROUND - 3 : GROUND; });
    std::fill(tops.begin(), tops.end(), GROUND);
    for (int32_t y = 0; y < MAP_SIDE; y++)
        for (int32_t x = 262; x < MAP_SIDE; x++) tops[y * MAP_SIDE + x] = GROUND - 3;
    Player& p = start(256.5f, 256.5f, INPUT_FORWARD, {1.0f, 0.0f, 0.0f});
    double clock = 0.0;
    walk(3.0, &clock);
    EXPECT_LT(p.position.x, 262.0f);
    EXPECT_LT(bot->position.x, 262.0f);
    EXPECT_NEAR(bot->position.x, p.position.x, CLOSE);
}

TEST_F(BotWalkTest, StandingStillStaysPut)
{
    lay_flat_map(GROUND);
    Player& p = start(100.5f, 300.5f, 0, {1.0f, 0.0f, 0.0f});
    const Vec3 at = bot->position;
    double clock = 0.0;
    walk(2.0, &clock);
    EXPECT_EQ(bot->position.x, at.x);
    EXPECT_EQ(bot->position.y, at.y);
    EXPECT_NEAR(p.position.x, at.x, 1e-4f);
}

} // namespace
