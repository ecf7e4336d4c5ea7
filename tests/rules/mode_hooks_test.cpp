/*
 * Checks how installing a game mode wires up that mode's callbacks, and how its part then lands in
 * the state message. install_game_mode sets the global game_mode and the mode_hooks table
 * together; the second test goes on through mode_hooks.init and send_state_data and reads raw
 * bytes back from the recorded broadcast. That test needs the order install, init, send.
 */
#include "protocol/join_burst.h"
#include "protocol/messages.h"
#include "rules/ctf.h"
#include "rules/game_mode.h"
#include "rules/tc.h"
#include "shell/config.h"
#include "support/mode_fixture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using ModeHookTest = ModeTest;

TEST_F(ModeHookTest, ModeZeroIsCaptureTheFlagAnyOtherTerritoryControl)
{
    struct Case {
        int32_t mode;
        int32_t game_mode;
        void (*init)();
        void (*update)(int64_t);
    };
    // 7 and -1 lie outside the two known modes: they must come out as GAME_MODE_TC in game_mode
    // too, not only in the hooks.
    const Case cases[] = {
        {0, GAME_MODE_CTF, ctf_init, ctf_update},
        {1, GAME_MODE_TC, tc_init, tc_update},
        {7, GAME_MODE_TC, tc_init, tc_update},
        {-1, GAME_MODE_TC, tc_init, tc_update},
    };
    for (const Case& c : cases) {
        install_game_mode(c.mode);
        EXPECT_EQ(game_mode, c.game_mode) << c.mode;
        EXPECT_EQ(mode_hooks.init, c.init) << c.mode;
        EXPECT_EQ(mode_hooks.update, c.update) << c.mode;
        const bool ctf = c.game_mode == GAME_MODE_CTF;
        EXPECT_EQ(mode_hooks.settle_objects, ctf ? ctf_settle_objects : tc_settle_territories) << c.mode;
        EXPECT_EQ(mode_hooks.fill_state, ctf ? ctf_fill_state : tc_fill_state) << c.mode;
        EXPECT_EQ(mode_hooks.spawn, ctf ? ctf_spawn_player : tc_spawn_player) << c.mode;
    }
}

// The installed mode's part fits the frame the join burst builds around it.
TEST_F(ModeHookTest, StateDataGoesOutWithTheInstalledModesPart)
{
    std::strcpy(teams[0].name, "Blue");
    std::strcpy(teams[1].name, "Green");
    cap_limit = 9;
    for (int32_t mode : {GAME_MODE_CTF, GAME_MODE_TC}) {
        install_game_mode(mode);
        mode_hooks.init();
        send_state_data(nullptr);
        const std::vector<Bytes> got = broadcast();
        // One packet per pass: what the first mode sent must not turn up again for the second.
        ASSERT_EQ(got.size(), 1u) << mode;
        const Bytes& b = got[0];
        ASSERT_EQ(b.size(), sizeof(StateDataMsg)) << mode;
        EXPECT_EQ(b[0], MSG_STATE_DATA);
        EXPECT_EQ(b[11], mode);
        // CTF: the cap limit at 20; TC: seven territories on the all-land map, counted at 268.
        uint32_t field;
        std::memcpy(&field, b.data() + (mode == GAME_MODE_CTF ? 20 : 268), 4);
        EXPECT_EQ(field, mode == GAME_MODE_CTF ? 9u : 7u);
        Vec3 first; // team 1's intel, or territory 0
        std::memcpy(&first, b.data() + (mode == GAME_MODE_CTF ? 28 : 12), sizeof first);
        // Both modes keep the object compared here in game_objects[0], so one check serves the
        // intel and the territory.
        EXPECT_TRUE(first.x == game_objects[0].position.x && first.y == game_objects[0].position.y &&
                    first.z == game_objects[0].position.z)
            << mode;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 272), "Blue");
        // The names sit at the same offsets in either mode, ten bytes apart.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 282), "Green");
    }
}

} // namespace
