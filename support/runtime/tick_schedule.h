#pragma once

#include <chrono>

namespace kestrova::runtime {

// When a repeating timer's next tick is due. The first tick is due at the start. A tick
// that fires late (the task ran long, the computer slept) does not cause a burst of the
// missed ones: the tick after it comes one full period after the late tick.
class TickSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = Clock::duration;

    // Timers never fire exactly on time; within this much a tick still counts as punctual,
    // so an on-time timer keeps its phase instead of drifting by the wake-up latency.
    static constexpr Duration LATE_TOLERANCE = std::chrono::milliseconds(5);

    TickSchedule(TimePoint start, Duration period);

    TimePoint deadline() const { return m_deadline; }
    Duration period() const { return m_period; }

    // Records that the due tick fired at `now` and returns the deadline of the next one.
    TimePoint on_tick(TimePoint now);

private:
    TimePoint m_deadline;
    Duration m_period;
};

}  // namespace kestrova::runtime
