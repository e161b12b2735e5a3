/*
 * Moves a repeating timer's deadline forward after each tick.
 */
#include "support/runtime/tick_schedule.h"

namespace kestrova::runtime {

TickSchedule::TickSchedule(TimePoint start, Duration period) : m_deadline(start), m_period(period) {}

TickSchedule::TimePoint TickSchedule::on_tick(TimePoint now) {
    // With a 1 s period and deadline 10.000, a tick at 10.003 gives 11.000, but one at 10.500
    // gives 11.500.
    if (now > m_deadline + LATE_TOLERANCE) {
        m_deadline = now + m_period;
    } else {
        m_deadline += m_period;
    }
    return m_deadline;
}

}  // namespace kestrova::runtime
