#include "rules/grenade.h"

Grenade thrown_grenades[MAX_THROWN_GRENADES];
int32_t thrown_grenade_count = 0;

void reset_grenades()
{
    for (Grenade& g : thrown_grenades) g = Grenade{};
    thrown_grenade_count = 0;
}
