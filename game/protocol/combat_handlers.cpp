// The handlers of hits, reloads, the loadout and grenades: handle_hit,
// handle_weapon_reload, handle_change_team, handle_change_weapon and
// handle_grenade.
#include "protocol/handlers.h"
