#include "rules/tc.h"

#include "protocol/build.h"
#include "protocol/send.h"
#include "rules/ctf.h"
#include "shell/clock.h"
#include "world/map_store.h"
#include "world/queries.h"

#include <cmath>
#include <cstring>

namespace {

// Half the side of the square in which players count for a territory.
constexpr double PRESENCE_HALF_SIDE = 16.0;
// The bar fills by this much per second and per player of difference.
constexpr float CAPTURE_SPEED = 0.05f;

uint32_t count_land_columns()
{
    uint32_t land = 0;
    for (int32_t y = 0; y < MAP_WIDTH; y++)
        for (int32_t x = 0; x < MAP_WIDTH; x++)
            if (get_column_top(x, y) < MAP_BOTTOM_Z) land++;
    return land;
}

// The 64-column square around the flag, kept inside 0..511.
AreaRect spawn_area_around(const Vec3& flag)
{
    double x0 = static_cast<double>(flag.x) - 32.0;
    double y0 = static_cast<double>(flag.y) - 32.0;
    double x1 = static_cast<double>(flag.x) + 32.0;
    double y1 = static_cast<double>(flag.y) + 32.0;
    if (x0 < 0.0) x0 = 0.0;
    if (y0 < 0.0) y0 = 0.0;
    if (x1 > 511.0) x1 = 511.0;
    if (y1 > 511.0) y1 = 511.0;
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
            static_cast<int32_t>(y1)};
}

void send_progress_bar(int32_t index, const GameObject& territory, int32_t rate)
{
    auto msg = new_record<ProgressBarMsg>(MSG_PROGRESS_BAR);
    msg.territory = static_cast<uint8_t>(index);
    msg.capturing_team = static_cast<uint8_t>(territory.capturing_team);
    msg.capture_rate = static_cast<int8_t>(rate);
    msg.capture_progress = territory.capture_progress;
    send_to_all(record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
}

void send_territory_capture(int32_t index, uint8_t win, int32_t team)
{
    auto msg = new_record<TerritoryCaptureMsg>(MSG_TERRITORY_CAPTURE);
    msg.territory = static_cast<uint8_t>(index);
    msg.win = win;
    msg.team = static_cast<uint8_t>(team);
    send_to_all(record_packet(msg, ENET_PACKET_FLAG_RELIABLE));
}

// Counts the live joined players in the territory's square and restocks those
// who touch its flag.
void count_players_near(GameObject& territory, int64_t now)
{
    territory.players_near[TEAM_1] = 0;
    territory.players_near[TEAM_2] = 0;
    for (Player& p : players) {
        if (!is_live_joined(p)) continue;
        if (std::fabs(static_cast<double>(p.eye.x) - territory.position.x) >= PRESENCE_HALF_SIDE ||
            std::fabs(static_cast<double>(p.eye.y) - territory.position.y) >= PRESENCE_HALF_SIDE)
            continue;
        territory.players_near[p.team]++;
        if (touches_object(p.eye, territory.position)) restock_if_due(p, now);
    }
}

// Sets the capturing team and returns the rate the counts ask for. A new
// majority at a neutral territory empties the bar.
int32_t capture_rate_now(GameObject& territory)
{
    const int32_t a = territory.players_near[TEAM_1];
    const int32_t b = territory.players_near[TEAM_2];
    if (territory.holder != TEAM_NEUTRAL) {
        territory.capturing_team = territory.holder == TEAM_1 ? TEAM_2 : TEAM_1;
        return territory.players_near[territory.capturing_team] - territory.players_near[territory.holder];
    }
    if (a == b) return 0; // a tie freezes the bar for whoever was capturing
    const int32_t team = a > b ? TEAM_1 : TEAM_2;
    if (territory.capturing_team != team) territory.capture_progress = 0.0f;
    territory.capturing_team = team;
    return a > b ? a - b : b - a;
}

} // namespace

void tc_init()
{
    const uint32_t land = count_land_columns();
    const uint32_t n = static_cast<uint32_t>(static_cast<double>(land) / MAP_COLUMNS * 4.0 + 3.0);
    game_object_count = n;
    team_scores[TEAM_1] = 0;
    team_scores[TEAM_2] = 0;
    const int32_t width = static_cast<int32_t>(512u / n);
    for (uint32_t i = 0; i < n; i++) {
        GameObject& territory = game_objects[i];
        const int32_t strip = static_cast<int32_t>(i);
        placement_areas[i] = {strip * width, 128, (strip + 1) * width, 384};
        pick_ground_point(&territory.position, &placement_areas[i]);
        if (i < n / 2) {
            territory.holder = TEAM_1;
            team_scores[TEAM_1]++;
        } else if (i > (n - 1) / 2) {
            territory.holder = TEAM_2;
            team_scores[TEAM_2]++;
        } else {
            territory.holder = TEAM_NEUTRAL; // the middle one of an odd count
        }
        territory.capture_rate = 0;
        territory.capture_progress = 0.0f;
        territory.capturing_team = TEAM_NEUTRAL;
        territory.area = spawn_area_around(territory.position);
        territory.players_near[TEAM_1] = 0;
        territory.players_near[TEAM_2] = 0;
    }
}

void tc_spawn_player(Player& player)
{
    // Strictly nearer replaces, so of equally near territories the lowest
    // index wins; a team holding none goes to territory 0.
    uint32_t best = 0;
    float best_distance = 2147483648.0f;
    for (uint32_t i = 0; i < game_object_count; i++) {
        const GameObject& territory = game_objects[i];
        if (territory.holder != player.team) continue;
        const double dx = static_cast<double>(territory.position.x) - player.position.x;
        const double dy = static_cast<double>(territory.position.y) - player.position.y;
        const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    Vec3 point;
    pick_ground_point(&point, &game_objects[best].area);
    spawn_player(player.id, point.x, point.y);
    send_create_player(player, point.x, point.y, point.z);
}

void tc_update(int64_t now)
{
    for (uint32_t i = 0; i < game_object_count; i++) {
        GameObject& territory = game_objects[i];
        count_players_near(territory, now);
        const int32_t team_before = territory.capturing_team;
        const int32_t rate = capture_rate_now(territory);
        // The clients learn every new rate, and every new capturing team, while
        // there is a bar to show: a drain or a stop on an empty bar is not news.
        const bool changed = rate != territory.capture_rate || territory.capturing_team != team_before;
        if (changed && (territory.capture_progress > 0.0f || rate > 0)) {
            send_progress_bar(static_cast<int32_t>(i), territory, rate);
            territory.capture_rate = rate;
        }
    }
    update_capture_progress();
    tc_check_captures();
}

void update_capture_progress()
{
    for (uint32_t i = 0; i < game_object_count; i++) {
        GameObject& territory = game_objects[i];
        if (territory.capture_rate == 0) continue;
        double progress = territory.capture_progress + territory.capture_rate *
                                                           static_cast<double>(tick_delta) *
                                                           static_cast<double>(CAPTURE_SPEED);
        if (progress < 0.0) progress = 0.0;
        if (progress > 1.0) progress = 1.0;
        territory.capture_progress = static_cast<float>(progress);
    }
}

// The round is won: the next one starts at once, and every live player is
// moved to his team's new ground. The dead keep their respawn times.
static void win_round(int32_t territory_index, int32_t winner)
{
    tc_init();
    send_territory_capture(territory_index, 1, winner);
    for (uint32_t i = 0; i < game_object_count; i++)
        send_move_object(static_cast<int32_t>(i), static_cast<uint8_t>(game_objects[i].holder));
    for (Player& p : players)
        if (is_live_joined(p)) tc_spawn_player(p);
}

void tc_check_captures()
{
    for (uint32_t i = 0; i < game_object_count; i++) {
        GameObject& territory = game_objects[i];
        if (territory.capture_rate <= 0 || territory.capture_progress < 1.0f) continue;
        territory.capture_progress = 0.0f;
        territory.capture_rate = 0;
        if (territory.holder != TEAM_NEUTRAL) team_scores[territory.holder]--;
        territory.holder = territory.capturing_team;
        team_scores[territory.holder]++;
        if (static_cast<uint32_t>(team_scores[territory.holder]) >= game_object_count) {
            win_round(static_cast<int32_t>(i), territory.holder);
            return;
        }
        send_territory_capture(static_cast<int32_t>(i), 0, territory.holder);
    }
}

void tc_fill_state(StateDataMsg& msg)
{
    TcStateData data{};
    for (uint32_t i = 0; i < game_object_count && i < MAX_GAME_OBJECTS; i++) {
        data.territories[i].position = game_objects[i].position;
        data.territories[i].holder = static_cast<uint8_t>(game_objects[i].holder);
    }
    data.territory_count = game_object_count;
    msg.game_mode = static_cast<uint8_t>(GAME_MODE_TC);
    std::memcpy(msg.mode_part, &data, sizeof data);
}
