#include "rules/grenade.h"

Grenade thrown_grenades[MAX_THROWN_GRENADES];
int32_t thrown_grenade_count = 0;
