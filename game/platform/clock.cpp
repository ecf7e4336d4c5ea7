#include "platform/clock.h"

#include <cerrno>
#include <ctime>
#include <time.h>

static bool fake_on = false;
static int64_t fake_frequency = 1;
static int64_t fake_count = 0;
static int64_t fake_wall_start = 0;
static int64_t fake_slept = 0;

int64_t read_counter()
{
    if (fake_on) return fake_count;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t counter_frequency()
{
    return fake_on ? fake_frequency : 1000000000;
}

int64_t monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t wall_clock()
{
    if (fake_on) return fake_wall_start + fake_count / fake_frequency;
    return static_cast<int64_t>(time(nullptr));
}

// A real sleep ends at the milliseconds-th boundary of whole milliseconds of
// the monotonic clock, not that long after the call: the wake-up latency a
// relative sleep adds to every step would otherwise pile up in a loop that
// waits for 1/60 s in 1 ms steps (16 steps of 1.07 ms are still short of it,
// 17 overshoot by 1.5 ms). On the boundary, the loop ticks every 17 ms.
void sleep_ms(int milliseconds)
{
    if (milliseconds < 0) milliseconds = 0;
    if (fake_on) {
        fake_count += fake_frequency * milliseconds / 1000;
        fake_slept += milliseconds;
        return;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t now_ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const int64_t wake_ms = now_ms + milliseconds;
    const timespec wake{static_cast<time_t>(wake_ms / 1000), static_cast<long>(wake_ms % 1000) * 1000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}

void fake_clock_enable(int64_t frequency, int64_t wall_start)
{
    fake_on = true;
    fake_frequency = frequency > 0 ? frequency : 1;
    fake_count = 0;
    fake_wall_start = wall_start;
    fake_slept = 0;
}

void fake_clock_disable()
{
    fake_on = false;
}
bool fake_clock_active()
{
    return fake_on;
}
void fake_clock_set(int64_t count)
{
    fake_count = count;
}
void fake_clock_advance(int64_t counts)
{
    fake_count += counts;
}
int64_t fake_clock_slept_ms()
{
    return fake_slept;
}
