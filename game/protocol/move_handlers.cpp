// The handlers of movement, input, tool and colour: handle_position,
// handle_orientation, handle_input, handle_set_tool and handle_set_colour
// (block colour and, from an admin, the fog colour).
#include "protocol/build.h"
#include "protocol/handlers.h"
#include "protocol/messages.h"
#include "protocol/receive.h"
#include "protocol/send.h"
#include "protocol/session.h"
#include "rules/physics.h"
#include "rules/player.h"
#include "shell/config.h"

#include <cmath>

namespace {

// A reported position farther than this from the server's on any axis is
// answered with the server's.
constexpr double POSITION_TOLERANCE = 3.0;
// Height the reference point moves by when the crouch state changes.
constexpr float CROUCH_SHIFT = 0.9f;

// The first steps of every handler here: the sender, alive, and his record
// taken. Null when the message is to be dropped.
template <typename Record> Player* live_sender_record(const ENetEvent& event, Record& record)
{
    Player& player = players[event_player_id(event)];
    if (!player.alive) return nullptr;
    if (!receive_record(event, record)) return nullptr;
    return &player;
}

// Bounds included; a NaN on either side fails.
bool within_tolerance(float reported, float own)
{
    return std::fabs(static_cast<double>(reported) - own) <= POSITION_TOLERANCE;
}

int32_t key_bit(uint32_t keys, uint32_t key)
{
    return (keys & key) != 0;
}

float shift_z(float z, float by)
{
    return static_cast<float>(static_cast<double>(z) + by);
}

} // namespace

void handle_position(const ENetEvent& event)
{
    PositionMsg m;
    Player* player = live_sender_record(event, m);
    if (player == nullptr) return;
    Vec3& own = player->position;
    if (within_tolerance(m.position.x, own.x) && within_tolerance(m.position.y, own.y) &&
        within_tolerance(m.position.z, own.z)) {
        own = m.position;
        return;
    }
    // The client is told where the server has him; positions reach the
    // others only through the per-second sends.
    m.position = own;
    send_to_player(*player, record_packet(m, ENET_PACKET_FLAG_UNSEQUENCED));
}

void handle_orientation(const ENetEvent& event)
{
    OrientationMsg m;
    Player* player = live_sender_record(event, m);
    if (player == nullptr) return;
    // Nothing that is not finite may reach the view basis, the physics or
    // the voxel queries. A finite forward of zero horizontal length is stored;
    // set_orientation then keeps the previous right and up.
    const Vec3& f = m.forward;
    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z)) return;
    set_orientation(*player, f);
    send_to_near128(record_packet(m, ENET_PACKET_FLAG_UNSEQUENCED), *player);
}

void handle_input(const ENetEvent& event)
{
    InputMsg m;
    Player* player = live_sender_record(event, m);
    if (player == nullptr) return;
    Player& p = *player;
    const uint32_t keys = m.keys;
    p.input_forward = key_bit(keys, INPUT_FORWARD);
    p.input_back = key_bit(keys, INPUT_BACK);
    p.input_left = key_bit(keys, INPUT_LEFT);
    p.input_right = key_bit(keys, INPUT_RIGHT);
    p.input_fire = key_bit(keys, INPUT_FIRE);
    // An empty gun does not keep firing; other tools keep the bit.
    if (p.input_fire && p.tool == TOOL_GUN && p.clip_ammo == 0) p.input_fire = 0;
    p.input_jump = key_bit(keys, INPUT_JUMP);
    // Standing up needs no head room here. Crouching in the air pulls the
    // legs up and leaves the reference point where it is.
    const int32_t crouch = key_bit(keys, INPUT_CROUCH);
    if (!crouch && p.input_crouch) {
        p.input_crouch = 0;
        p.position.z = shift_z(p.position.z, -CROUCH_SHIFT);
    } else if (crouch && !p.input_crouch) {
        p.input_crouch = 1;
        if (!p.airborne) p.position.z = shift_z(p.position.z, CROUCH_SHIFT);
    }
    p.input_sneak = key_bit(keys, INPUT_SNEAK);
    // The keys go out as received, the fire bit of an empty gun too.
    send_to_others(record_packet(m, ENET_PACKET_FLAG_RELIABLE), p);
}

void handle_set_tool(const ENetEvent& event)
{
    SetToolMsg m;
    Player* player = live_sender_record(event, m);
    if (player == nullptr) return;
    // Any change of tool, to the one held too, ends a running reload.
    player->reload_end_time = 0.0;
    // Stored as it comes; only the four tool values mean anything to the rules.
    player->tool = m.tool;
    send_to_others(record_packet(m, ENET_PACKET_FLAG_RELIABLE), *player);
}

void handle_set_colour(const ENetEvent& event)
{
    SetColourMsg m;
    Player* player = live_sender_record(event, m);
    if (player == nullptr) return;
    const uint8_t blue = m.colour[0];
    const uint8_t green = m.colour[1];
    const uint8_t red = m.colour[2];
    if (m.type == MSG_SET_COLOUR) {
        player->block_colour = uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
        send_to_others(record_packet(m, ENET_PACKET_FLAG_RELIABLE), *player);
        return;
    }
    // The fog colour: an admin's alone, for everybody, joined or not; the
    // state data carries it from now on.
    if (!player->admin) return;
    fog_colour[0] = blue;
    fog_colour[1] = green;
    fog_colour[2] = red;
    send_to_all(record_packet(m, ENET_PACKET_FLAG_RELIABLE));
}
