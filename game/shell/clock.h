#pragma once
#include <cstdint>

// The server clock: seconds since init_clock, from the monotonic counter.
// It is a double so that its resolution, and with it the highest tick rate,
// does not fall with uptime; every server-clock time stamp compared with it is
// a double too. tick_delta, the length of the current tick, is computed in
// double and kept as a float.
extern double server_clock;
extern float tick_delta;
// server_clock at the start of the last tick; 0 until the first tick.
extern double last_tick_clock;
extern int64_t clock_start;
// Seconds per count of the monotonic counter.
extern double clock_period;

// The shortest time between two ticks, 1/60 s as a float.
constexpr float TICK_INTERVAL = 1.0f / 60.0f;

void init_clock();
// *out = seconds since init_clock.
void read_clock(double* out);
// init_clock, read_clock into *out, tick_delta = 0.
void start_clock(double* out);
// Both clocks and the last tick at 0.
void reset_clocks();
