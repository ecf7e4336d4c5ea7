#pragma once
#include <cstdint>

// The monotonic counter, the wall clock and the millisecond sleep. Tests can
// switch all three to a fake: the fake counter stands still until a test sets
// or advances it, or until sleep_ms advances it by the time asked for, so a
// loop that sleeps runs at full speed while seeing time pass as it should.

int64_t read_counter();
// Counts per second of read_counter.
int64_t counter_frequency();
// Whole seconds of calendar time (the standard time function).
int64_t wall_clock();
void sleep_ms(int milliseconds);
// Milliseconds of the monotonic clock, never faked: deadlines for waits on
// outside services, which run in real time.
int64_t monotonic_ms();

// Fake clock for tests. The fake wall clock reads wall_start plus the whole
// seconds the fake counter has advanced since fake_clock_enable.
void fake_clock_enable(int64_t frequency, int64_t wall_start);
void fake_clock_disable();
bool fake_clock_active();
void fake_clock_set(int64_t count);
void fake_clock_advance(int64_t counts);
// Total milliseconds requested through sleep_ms while the fake is on.
int64_t fake_clock_slept_ms();
