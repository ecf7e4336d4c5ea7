/*
 * Turns the monotonic counter into seconds since clock_start, which init_clock must set before
 * read_clock is used.
 */
#include "shell/clock.h"

#include "platform/clock.h"

double server_clock = 0.0;
float tick_delta = 0.0f;
double last_tick_clock = 0.0;
int64_t clock_start = 0;
double clock_period = 1e-9;

void init_clock()
{
    clock_period = 1.0 / static_cast<double>(counter_frequency());
    clock_start = read_counter();
}

// The subtraction is done on integers, so large counter values lose no precision before the
// conversion.
void read_clock(double* out)
{
    *out = static_cast<double>(read_counter() - clock_start) * clock_period;
}

void start_clock(double* out)
{
    init_clock();
    read_clock(out);
    tick_delta = 0.0f;
}

void reset_clocks()
{
    server_clock = 0.0;
    tick_delta = 0.0f;
    last_tick_clock = 0.0;
}
