#include "rules/game_mode.h"

#include <cmath>

int32_t game_mode = GAME_MODE_CTF;
GameModeHooks mode_hooks;

GameObject game_objects[MAX_GAME_OBJECTS];
uint32_t game_object_count;
int32_t team_scores[2];

AreaRect spawn_areas[2] = {{0, 128, 128, 386}, {386, 128, 512, 386}};
AreaRect placement_areas[MAX_GAME_OBJECTS];

int32_t touches_object(const Vec3& eye, const Vec3& object_position)
{
    const Vec3& p = object_position;
    return std::fabs(static_cast<double>(eye.x) - p.x) < 2.0 &&
           std::fabs(static_cast<double>(eye.y) - p.y) < 2.0 &&
           std::fabs(static_cast<double>(eye.z) - (static_cast<double>(p.z) - 2.25)) < 2.0;
}
