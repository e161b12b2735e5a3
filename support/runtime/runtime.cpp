#include "support/runtime/runtime.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "support/runtime/tick_schedule.h"

namespace kestrova::runtime {

namespace {

std::size_t default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

// A task that throws must not take a pool thread down with it; tasks report their own
// failures as values, so anything that escapes is a library exception with no one to tell.
void run_guarded(const Task& task) {
    try {
        task();
    } catch (...) {
    }
}

}  // namespace

struct TimerHandle::State : std::enable_shared_from_this<TimerHandle::State> {
    State(asio::any_io_executor executor, TickSchedule schedule, Task tick)
        : timer(std::move(executor)), schedule(schedule), tick(std::move(tick)) {}

    std::mutex mutex;  // guards timer and cancelled; never held while the tick runs
    asio::steady_timer timer;
    bool cancelled = false;
    TickSchedule schedule;  // touched only by the one pending wait
    Task tick;

    void arm(TickSchedule::TimePoint deadline) {
        std::lock_guard lock(mutex);
        if (cancelled) {
            return;
        }
        timer.expires_at(deadline);
        timer.async_wait([self = shared_from_this()](const asio::error_code& error) { self->fired(error); });
    }

    void fired(const asio::error_code& error) {
        if (error) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            if (cancelled) {
                return;
            }
        }
        const auto next = schedule.on_tick(TickSchedule::Clock::now());
        run_guarded(tick);
        arm(next);
    }

    void cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        timer.cancel();
    }
};

void TimerHandle::cancel() {
    if (auto state = m_state.lock()) {
        state->cancel();
    }
}

struct Runtime::Impl {
    Impl(std::size_t worker_count, std::size_t blocking_count)
        : workers(worker_count), worker_count(worker_count), blocking_count(blocking_count) {
        blocking = std::make_unique<asio::thread_pool>(blocking_count);
    }

    asio::thread_pool workers;
    // Reset at shutdown so that jobs still queued are destroyed and their one-shot senders
    // close: a worker waiting in run_blocking then wakes with nothing instead of hanging
    // the join of the worker pool. Guarded by blocking_mutex.
    std::mutex blocking_mutex;
    std::unique_ptr<asio::thread_pool> blocking;
    std::size_t worker_count;
    std::size_t blocking_count;

    std::mutex timers_mutex;
    std::vector<std::weak_ptr<TimerHandle::State>> timers;
};

Runtime::Runtime(RuntimeOptions options) {
    const auto workers = options.workers ? options.workers : default_workers();
    const auto blocking = options.blocking_threads ? options.blocking_threads : std::max<std::size_t>(4, workers);
    m_impl = std::make_unique<Impl>(workers, blocking);
}

Runtime::~Runtime() {
    {
        std::lock_guard lock(m_impl->timers_mutex);
        for (auto& weak : m_impl->timers) {
            if (auto state = weak.lock()) {
                state->cancel();
            }
        }
    }
    m_impl->workers.stop();
    std::unique_ptr<asio::thread_pool> blocking;
    {
        std::lock_guard lock(m_impl->blocking_mutex);
        blocking = std::move(m_impl->blocking);
    }
    blocking->stop();
    blocking->join();
    blocking.reset();
    m_impl->workers.join();
}

std::size_t Runtime::worker_count() const { return m_impl->worker_count; }
std::size_t Runtime::blocking_thread_count() const { return m_impl->blocking_count; }

void Runtime::spawn(Task task) {
    asio::post(m_impl->workers, [task = std::move(task)] { run_guarded(task); });
}

void Runtime::spawn_blocking(Task task) {
    std::unique_lock lock(m_impl->blocking_mutex);
    if (!m_impl->blocking) {
        // Shutting down: the task is dropped (after the lock, as its captures may close a
        // channel someone waits on).
        lock.unlock();
        return;
    }
    asio::post(*m_impl->blocking, [task = std::move(task)] { run_guarded(task); });
}

TimerHandle Runtime::repeat(std::chrono::steady_clock::duration period, Task tick) {
    auto state = std::make_shared<TimerHandle::State>(m_impl->workers.get_executor(),
                                                      TickSchedule(TickSchedule::Clock::now(), period), std::move(tick));
    {
        std::lock_guard lock(m_impl->timers_mutex);
        std::erase_if(m_impl->timers, [](const auto& weak) { return weak.expired(); });
        m_impl->timers.push_back(state);
    }
    state->arm(state->schedule.deadline());
    return TimerHandle(state);
}

}  // namespace kestrova::runtime
