#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "support/runtime/one_shot.h"
#include "support/runtime/task.h"

namespace kestrova::runtime {

// How long a blocking-pool thread waits for another job before it ends.
inline constexpr std::chrono::seconds BLOCKING_IDLE_TIMEOUT{10};
// How long the worker pool stays idle before its threads beyond one end. Starting a thread
// again costs far less than a command's own work, so a short spell is enough.
inline constexpr std::chrono::seconds WORKER_IDLE_TIMEOUT{2};

struct RuntimeOptions {
    // The most workers; 0: one per processor.
    std::size_t workers = 0;
    // The most blocking threads; 0: a default sized for occasional blocking calls
    // (credential store, files).
    std::size_t blocking_threads = 0;
    std::chrono::steady_clock::duration blocking_idle_timeout = BLOCKING_IDLE_TIMEOUT;
    std::chrono::steady_clock::duration worker_idle_timeout = WORKER_IDLE_TIMEOUT;
};

class Runtime;
class TickSchedule;

// Cancels a repeating timer. Dropping the handle leaves the timer running: timers are
// detached like tasks and end with the runtime.
class TimerHandle {
public:
    TimerHandle() = default;
    // Any thread. After it returns no new tick starts (a tick already running finishes).
    void cancel();

private:
    friend class Runtime;
    struct State;
    explicit TimerHandle(std::weak_ptr<State> state) : m_state(std::move(state)) {}
    std::weak_ptr<State> m_state;
};

// The multi-threaded task runtime: a worker pool for asynchronous commands and background
// tasks, and a separate pool for calls that block. Threads start when work arrives and end
// when idle, except the one worker that waits for timers. Every method may be called
// from any thread. Destruction stops both pools and drops tasks that have not started.
class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    // Shuts down.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The most threads each pool starts.
    std::size_t worker_count() const;
    std::size_t blocking_thread_count() const;
    // The threads each pool has now.
    std::size_t running_workers() const;
    std::size_t running_blocking_threads() const;

    // Starts a detached task on the worker pool; nothing joins it.
    void spawn(Task task);
    // Starts a detached task on the blocking pool.
    void spawn_blocking(Task task);

    // Runs `f` on the blocking pool and waits for its result; nothing when it never ran
    // (the runtime stopped) or threw. For workers only: the main thread never waits on the
    // runtime, and a blocking-pool task must not call it.
    template <typename F>
    auto run_blocking(F f)
        -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, bool, std::invoke_result_t<F>>> {
        using R = std::invoke_result_t<F>;
        using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
        auto [tx, rx] = one_shot<Out>();
        spawn_blocking([f = std::move(f), tx = std::move(tx)]() mutable {
            if constexpr (std::is_void_v<R>) {
                f();
                tx.send(true);
            } else {
                tx.send(f());
            }
        });
        return rx.wait();
    }

    // Calls `tick` on a worker at once and then every `period`; a late tick is followed by
    // the next one a full period later, never by a burst of missed ones. Ticks of one timer
    // never overlap.
    TimerHandle repeat(std::chrono::steady_clock::duration period, Task tick);
    // Calls `task` once on a worker when `delay` has passed, unless cancelled before.
    TimerHandle after(std::chrono::steady_clock::duration delay, Task task);

    // Never from a pool thread. Stops the timers and both pools, drops the tasks that have not
    // started and waits for the running ones to end. Tasks spawned later never run. Later
    // calls do nothing.
    void shutdown();

private:
    enum class Repeats { No, Yes };
    TimerHandle start_timer(TickSchedule schedule, Task tick, Repeats repeats);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kestrova::runtime
