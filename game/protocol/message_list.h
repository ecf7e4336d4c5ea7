#pragma once
// The one list of the wire messages. Everything that depends on an id is
// generated from it: the MSG_ constants and the record size per id
// (messages.h) and the cases of the dispatcher (dispatch.cpp). A new message,
// or a handler for an id, is one edit of one row here.
//
// X(id, CONSTANT, InRecord, OutRecord, handler), one row per id in id order:
// - InRecord is what a client sends under the id, OutRecord what the server
//   sends; NoRecord where that direction carries nothing. A relayed message
//   has the same record both ways.
// - handler is the function the dispatcher calls for the id (declared in
//   handlers.h), no_handler for an id the server drops.
#define KYR_MESSAGE_LIST(X)                                                                                  \
    X(0, MSG_POSITION, PositionMsg, PositionMsg, handle_position)                                            \
    X(1, MSG_ORIENTATION, OrientationMsg, OrientationMsg, handle_orientation)                                \
    X(2, MSG_INPUT, InputMsg, InputMsg, handle_input)                                                        \
    X(3, MSG_HIT, HitMsg, SetHpMsg, handle_hit)                                                              \
    X(4, MSG_GRENADE, GrenadeMsg, GrenadeMsg, handle_grenade)                                                \
    X(5, MSG_SET_TOOL, SetToolMsg, SetToolMsg, handle_set_tool)                                              \
    X(6, MSG_SET_COLOUR, SetColourMsg, SetColourMsg, handle_set_colour)                                      \
    X(7, MSG_EXISTING_PLAYER, ExistingPlayerMsg, ExistingPlayerMsg, handle_join)                             \
    X(8, MSG_MOVE_OBJECT, NoRecord, MoveObjectMsg, no_handler)                                               \
    X(9, MSG_CREATE_PLAYER, NoRecord, CreatePlayerMsg, no_handler)                                           \
    X(10, MSG_BLOCK_ACTION, BlockActionMsg, BlockActionMsg, handle_block_action)                             \
    X(11, MSG_STATE_DATA, NoRecord, StateDataMsg, no_handler)                                                \
    X(12, MSG_KILL, NoRecord, KillMsg, no_handler)                                                           \
    X(13, MSG_CHAT, ChatMsg, ChatMsg, handle_chat)                                                           \
    X(14, MSG_MAP_START, NoRecord, MapStartMsg, no_handler)                                                  \
    X(15, MSG_MAP_CHUNK, NoRecord, MapChunkMsg, no_handler)                                                  \
    X(16, MSG_PLAYER_LEFT, NoRecord, PlayerLeftMsg, no_handler)                                              \
    X(17, MSG_TERRITORY_CAPTURE, NoRecord, TerritoryCaptureMsg, no_handler)                                  \
    X(18, MSG_PROGRESS_BAR, NoRecord, ProgressBarMsg, no_handler)                                            \
    X(19, MSG_INTEL_CAPTURE, NoRecord, IntelCaptureMsg, no_handler)                                          \
    X(20, MSG_INTEL_PICKUP, NoRecord, IntelPickupMsg, no_handler)                                            \
    X(21, MSG_INTEL_DROP, NoRecord, IntelDropMsg, no_handler)                                                \
    X(22, MSG_RESTOCK, NoRecord, RestockMsg, no_handler)                                                     \
    X(23, MSG_FOG_COLOUR, SetColourMsg, SetColourMsg, handle_set_colour)                                     \
    X(24, MSG_WEAPON_RELOAD, WeaponReloadMsg, WeaponReloadMsg, handle_weapon_reload)                         \
    X(25, MSG_CHANGE_TEAM, ChangeTeamMsg, NoRecord, handle_change_team)                                      \
    X(26, MSG_CHANGE_WEAPON, ChangeWeaponMsg, NoRecord, handle_change_weapon)                                \
    X(27, MSG_NOTICE, NoRecord, NoticeMsg, no_handler)                                                       \
    X(28, MSG_PLAYER_NOTICE, NoRecord, NoticeMsg, no_handler)                                                \
    X(29, MSG_MAP_CHANGE, NoRecord, MapChangeMsg, no_handler)
