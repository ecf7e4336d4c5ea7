// The handlers of movement, input, tool and colour: handle_position,
// handle_orientation, handle_input, handle_set_tool and handle_set_colour
// (block colour and, from an admin, the fog colour).
#include "protocol/handlers.h"
