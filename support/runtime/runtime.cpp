/*
 * Runs tasks on a worker pool, blocking calls on a separate blocking pool, and timers on the
 * workers' executor. A timer's State stays alive through the shared pointer its pending asio wait
 * captures. The runtime's list and each TimerHandle reach it only through weak pointers, so a
 * timer with no wait pending frees itself. Shutdown cancels every live timer, stops the workers,
 * drops the blocking jobs still queued, and only then joins the workers.
 */
#include "support/runtime/runtime.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>

#include "support/runtime/blocking_pool.h"
#include "support/runtime/tick_schedule.h"
#include "support/runtime/worker_pool.h"

namespace kestrova::runtime {

namespace {

// hardware_concurrency may report 0 when it cannot tell, so at least one worker is used.
std::size_t default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

struct TimerHandle::State : std::enable_shared_from_this<TimerHandle::State> {
    State(WorkerPool& pool, TickSchedule schedule, Task tick, bool repeats)
        : pool(pool), timer(pool.executor()), schedule(schedule), tick(std::move(tick)), repeats(repeats) {}

    WorkerPool& pool;  // outlives every wait: pending waits end with its io_context
    std::mutex mutex;  // guards timer and cancelled; never held while the tick runs
    asio::steady_timer timer;
    bool cancelled = false;
    TickSchedule schedule;  // touched only by the one pending wait
    Task tick;
    bool repeats;

    // Checked under the same mutex that cancel takes, so a cancel that comes first leaves no wait
    // armed and the State is released.
    void arm(TickSchedule::TimePoint deadline) {
        std::lock_guard lock(mutex);
        if (cancelled) {
            return;
        }
        timer.expires_at(deadline);
        timer.async_wait([self = shared_from_this()](const asio::error_code& error) { self->fired(error); });
    }

    void fired(const asio::error_code& error) {
        // A wait ended by timer.cancel completes with operation_aborted and must not run the tick.
        if (error) {
            return;
        }
        {
            // cancel can come after the wait completed but before this handler ran, when
            // timer.cancel no longer aborts it; the flag catches that case.
            std::lock_guard lock(mutex);
            if (cancelled) {
                return;
            }
        }
        WorkerPool::Busy busy(pool);
        const auto next = schedule.on_tick(TickSchedule::Clock::now());
        run_guarded(tick);
        if (repeats) {
            // The new wait captures the State again; if the tick cancelled the timer, arm returns
            // and nothing keeps the State alive.
            arm(next);
        }
    }

    void cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        timer.cancel();
    }
};

void TimerHandle::cancel() {
    // Does nothing once the State is gone, as after a one-shot timer has fired or a cancelled one
    // has let go of its wait.
    if (auto state = m_state.lock()) {
        state->cancel();
    }
}

struct Runtime::Impl {
    Impl(std::size_t worker_count, std::chrono::steady_clock::duration worker_idle, std::size_t blocking_count,
         std::chrono::steady_clock::duration blocking_idle)
        : workers(worker_count, worker_idle),
          blocking(blocking_count, blocking_idle),
          worker_count(worker_count),
          blocking_count(blocking_count) {}

    WorkerPool workers;
    BlockingPool blocking;
    std::size_t worker_count;
    std::size_t blocking_count;

    std::mutex timers_mutex;
    std::vector<std::weak_ptr<TimerHandle::State>> timers;
};

Runtime::Runtime(RuntimeOptions options) {
    const auto workers = options.workers ? options.workers : default_workers();
    // Zero in either option means the default: with 2 workers the blocking pool gets 4 threads,
    // and with 8 workers it gets 8.
    const auto blocking = options.blocking_threads ? options.blocking_threads : std::max<std::size_t>(4, workers);
    m_impl = std::make_unique<Impl>(workers, options.worker_idle_timeout, blocking, options.blocking_idle_timeout);
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    {
        // Timers are cancelled first so that none rearms while the pools stop.
        std::lock_guard lock(m_impl->timers_mutex);
        for (auto& weak : m_impl->timers) {
            if (auto state = weak.lock()) {
                state->cancel();
            }
        }
    }
    m_impl->workers.stop();
    // Jobs still queued for the blocking pool are dropped here, so their one-shot senders
    // close: a worker waiting in run_blocking then wakes with nothing instead of hanging the
    // join of the workers.
    m_impl->blocking.stop();
    m_impl->workers.join();
}

std::size_t Runtime::worker_count() const { return m_impl->worker_count; }
std::size_t Runtime::blocking_thread_count() const { return m_impl->blocking_count; }
std::size_t Runtime::running_workers() const { return m_impl->workers.running_threads(); }
std::size_t Runtime::running_blocking_threads() const { return m_impl->blocking.running_threads(); }

void Runtime::spawn(Task task) { m_impl->workers.post(std::move(task)); }

void Runtime::spawn_blocking(Task task) { m_impl->blocking.post(std::move(task)); }

TimerHandle Runtime::repeat(std::chrono::steady_clock::duration period, Task tick) {
    return start_timer(TickSchedule(TickSchedule::Clock::now(), period), std::move(tick), Repeats::Yes);
}

TimerHandle Runtime::after(std::chrono::steady_clock::duration delay, Task task) {
    return start_timer(TickSchedule(TickSchedule::Clock::now() + delay, delay), std::move(task), Repeats::No);
}

TimerHandle Runtime::start_timer(TickSchedule schedule, Task tick, Repeats repeats) {
    auto state =
        std::make_shared<TimerHandle::State>(m_impl->workers, schedule, std::move(tick), repeats == Repeats::Yes);
    {
        std::lock_guard lock(m_impl->timers_mutex);
        // Expired entries are pruned on each start so that the list does not grow with every timer
        // ever started.
        std::erase_if(m_impl->timers, [](const auto& weak) { return weak.expired(); });
        m_impl->timers.push_back(state);
    }
    m_impl->workers.keep_one_ready();
    // The State is listed before its first wait is armed, so a shutdown that runs between the two
    // cancels it and arm then does nothing.
    state->arm(state->schedule.deadline());
    return TimerHandle(state);
}

}  // namespace kestrova::runtime
