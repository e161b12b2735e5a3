#include "support/runtime/runtime.h"
#include "support/runtime/tick_schedule.h"

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace kestrova::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = TickSchedule::Clock;

// --- TickSchedule: driven by explicit time points, never by the wall clock ---

struct TickCase {
    const char* name;
    std::vector<Clock::duration> fired_at;  // offsets from the start
    std::vector<Clock::duration> expected;  // next deadline after each tick
};

class TickScheduleTest : public testing::TestWithParam<TickCase> {};

TEST_P(TickScheduleTest, next_deadline_follows_the_skip_rule) {
    const auto start = Clock::time_point{} + 1000s;
    TickSchedule schedule(start, 20s);
    EXPECT_EQ(schedule.deadline(), start) << "the first tick is due at once";
    const auto& c = GetParam();
    for (std::size_t i = 0; i < c.fired_at.size(); ++i) {
        EXPECT_EQ(schedule.on_tick(start + c.fired_at[i]) - start, c.expected[i]) << "tick " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TickScheduleTest,
                         testing::Values(
                             // Punctual ticks keep the timer's phase.
                             TickCase{"on_time", {0s, 20s, 40s}, {20s, 40s, 60s}},
                             // Wake-up latency within the tolerance does not shift the phase.
                             TickCase{"slightly_late_keeps_phase", {1ms, 20s + 4ms, 40s}, {20s, 40s, 60s}},
                             // A late tick pushes the next one a full period past the moment it fired.
                             TickCase{"late_tick", {0s, 27s, 47s}, {20s, 47s, 67s}},
                             // After a long sleep the missed ticks are not replayed: one tick, then a full period.
                             TickCase{"many_missed_ticks", {0s, 125s, 145s}, {20s, 145s, 165s}},
                             // A tick that comes early (the timer woke before its deadline) still keeps the phase.
                             TickCase{"early_wake", {0s, 19s}, {20s, 40s}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- one-shot channel ---

TEST(OneShot, only_the_first_send_counts) {
    auto [tx, rx] = one_shot<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.send(2));
    EXPECT_EQ(rx.wait(), 1);
}

TEST(OneShot, dropping_every_sender_wakes_the_receiver_empty) {
    auto [tx, rx] = one_shot<int>();
    std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
    EXPECT_EQ(rx.wait(), std::nullopt);
    dropper.join();
}

TEST(OneShot, a_copy_of_the_sender_keeps_the_channel_open) {
    auto [tx, rx] = one_shot<int>();
    std::optional<OneShotSender<int>> copy(tx);
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_take(), std::nullopt);
    copy->send(7);
    EXPECT_EQ(rx.wait(), 7);
}

// --- pools ---

TEST(Runtime, defaults_to_one_worker_per_processor) {
    Runtime runtime;
    EXPECT_EQ(runtime.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_GE(runtime.blocking_thread_count(), 1u);
}

TEST(Runtime, spawned_tasks_all_run_off_the_calling_thread) {
    Runtime runtime(RuntimeOptions{.workers = 3});
    constexpr int tasks = 50;
    std::latch done(tasks);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < tasks; ++i) {
        runtime.spawn([&] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            done.count_down();
        });
    }
    done.wait();
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_LE(threads.size(), 3u);
}

// With a single worker busy waiting on the blocking pool, a shared pool would deadlock.
TEST(Runtime, blocking_pool_is_separate_from_the_workers) {
    Runtime runtime(RuntimeOptions{.workers = 1, .blocking_threads = 1});
    auto [tx, rx] = one_shot<std::pair<std::thread::id, std::thread::id>>();
    runtime.spawn([&runtime, tx = std::move(tx)] {
        auto worker = std::this_thread::get_id();
        auto blocking = runtime.run_blocking([] { return std::this_thread::get_id(); });
        tx.send({worker, blocking.value_or(worker)});
    });
    auto ids = rx.wait();
    ASSERT_TRUE(ids);
    EXPECT_NE(ids->first, ids->second);
}

TEST(Runtime, run_blocking_reports_a_throwing_task_as_nothing) {
    Runtime runtime(RuntimeOptions{.workers = 1, .blocking_threads = 1});
    auto [tx, rx] = one_shot<bool>();
    runtime.spawn([&runtime, tx = std::move(tx)] {
        auto result = runtime.run_blocking([]() -> int { throw std::runtime_error("boom"); });
        tx.send(result.has_value());
    });
    EXPECT_EQ(rx.wait(), false);
}

// A worker waiting on a job the blocking pool never got to must wake when the runtime goes,
// or the runtime's own join of its workers would never return.
TEST(Runtime, stopping_wakes_a_worker_waiting_on_a_queued_blocking_job) {
    std::latch occupied(1);
    std::latch release(1);
    std::atomic<int> outcome = -1;
    std::thread releaser;
    {
        Runtime runtime(RuntimeOptions{.workers = 1, .blocking_threads = 1});
        runtime.spawn_blocking([&] {
            occupied.count_down();
            release.wait();
        });
        occupied.wait();
        std::latch waiting(1);
        runtime.spawn([&] {
            waiting.count_down();
            auto result = runtime.run_blocking([] { return 5; });
            outcome = result ? *result : 0;
        });
        waiting.wait();
        // The blocking thread is let go only while the runtime is already stopping.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            release.count_down();
        });
    }
    releaser.join();
    EXPECT_EQ(outcome.load(), 0) << "the queued job never ran, so the worker got nothing";
}

// --- threads on demand ---

// Waits up to a few seconds for `done`; the pools change their thread counts a moment after
// the work that causes it.
template <typename F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Runtime, starts_no_thread_before_there_is_work) {
    Runtime runtime(RuntimeOptions{.workers = 4, .blocking_threads = 4});
    EXPECT_EQ(runtime.running_workers(), 0u);
    EXPECT_EQ(runtime.running_blocking_threads(), 0u);
}

// Each task waits for all the others: they finish only if the pool runs them all at once.
TEST(Runtime, workers_grow_to_run_waiting_tasks_at_once_and_stay) {
    Runtime runtime(RuntimeOptions{.workers = 3});
    std::latch together(3);
    std::latch done(3);
    for (int i = 0; i < 3; ++i) {
        runtime.spawn([&] {
            together.arrive_and_wait();
            done.count_down();
        });
    }
    done.wait();
    EXPECT_EQ(runtime.running_workers(), 3u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runtime.running_workers(), 3u) << "workers stay once started";
}

// At rest the pool keeps only the thread that waits for timers; a timer armed before the
// others ended still fires on it, and a new burst gets its threads back.
TEST(Runtime, idle_workers_end_down_to_the_one_for_timers_and_come_back) {
    Runtime runtime(RuntimeOptions{.workers = 4, .worker_idle_timeout = 20ms});
    // Three tasks held at once: the pool has one thread more than that while they run.
    auto hold_three = [&] {
        std::latch started(3);
        std::latch release(1);
        std::latch done(3);
        for (int i = 0; i < 3; ++i) {
            runtime.spawn([&] {
                started.count_down();
                release.wait();
                done.count_down();
            });
        }
        started.wait();
        EXPECT_EQ(runtime.running_workers(), 4u);
        release.count_down();
        done.wait();
    };
    hold_three();

    std::promise<void> ticked;
    auto fired = ticked.get_future();
    std::atomic<int> ticks = 0;
    auto handle = runtime.repeat(300ms, [&] {
        if (++ticks == 2) {
            ticked.set_value();
        }
    });
    EXPECT_TRUE(eventually([&] { return runtime.running_workers() == 1; }));
    EXPECT_EQ(fired.wait_for(10s), std::future_status::ready) << "the timer ticks on the one left";
    handle.cancel();

    hold_three();
    EXPECT_TRUE(eventually([&] { return runtime.running_workers() == 1; }));
}

TEST(Runtime, blocking_pool_grows_while_jobs_wait_up_to_its_size) {
    Runtime runtime(RuntimeOptions{.workers = 1, .blocking_threads = 3});
    std::latch started(3);
    std::latch release(1);
    std::atomic<int> finished = 0;
    for (int i = 0; i < 5; ++i) {
        runtime.spawn_blocking([&] {
            started.count_down();
            release.wait();
            ++finished;
        });
    }
    started.wait();
    EXPECT_EQ(runtime.running_blocking_threads(), 3u);
    release.count_down();
    EXPECT_TRUE(eventually([&] { return finished == 5; }));
}

TEST(Runtime, idle_blocking_threads_end_and_come_back_for_new_work) {
    Runtime runtime(RuntimeOptions{.workers = 1, .blocking_threads = 2, .blocking_idle_timeout = 5ms});
    std::latch first(1);
    runtime.spawn_blocking([&] { first.count_down(); });
    first.wait();
    EXPECT_TRUE(eventually([&] { return runtime.running_blocking_threads() == 0; }));
    std::latch second(1);
    runtime.spawn_blocking([&] { second.count_down(); });
    second.wait();
}

// A timer needs a free thread to fire on; a task holding the only started one must not
// delay it.
TEST(RepeatingTimer, ticks_while_a_long_task_holds_a_worker) {
    Runtime runtime(RuntimeOptions{.workers = 2});
    std::latch busy(1);
    std::latch release(1);
    runtime.spawn([&] {
        busy.count_down();
        release.wait();
    });
    busy.wait();
    std::promise<void> ticked;
    auto fired = ticked.get_future();
    std::once_flag once;
    auto handle = runtime.repeat(1h, [&] { std::call_once(once, [&] { ticked.set_value(); }); });
    EXPECT_EQ(fired.wait_for(10s), std::future_status::ready);
    handle.cancel();
    release.count_down();
}

TEST(Runtime, a_throwing_task_does_not_stop_the_pool) {
    Runtime runtime(RuntimeOptions{.workers = 1});
    runtime.spawn([] { throw std::runtime_error("boom"); });
    auto [tx, rx] = one_shot<int>();
    runtime.spawn([tx = std::move(tx)] { tx.send(42); });
    EXPECT_EQ(rx.wait(), 42);
}

// --- repeating timer ---

TEST(RepeatingTimer, first_tick_fires_at_once) {
    Runtime runtime(RuntimeOptions{.workers = 2});
    auto [tx, rx] = one_shot<bool>();
    auto handle = runtime.repeat(std::chrono::hours(1), [tx = std::move(tx)] { tx.send(true); });
    EXPECT_EQ(rx.wait(), true);
    handle.cancel();
}

TEST(RepeatingTimer, ticks_never_overlap_and_stop_when_cancelled) {
    std::atomic<int> ticks = 0;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    {
        Runtime runtime(RuntimeOptions{.workers = 4});
        std::latch third(1);
        TimerHandle handle;
        std::mutex handle_mutex;
        std::unique_lock hold(handle_mutex);
        handle = runtime.repeat(1ms, [&] {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            std::this_thread::sleep_for(2ms);  // longer than the period: every tick is late
            if (++ticks == 3) {
                std::lock_guard lock(handle_mutex);
                handle.cancel();
                third.count_down();
            }
            running.fetch_sub(1);
        });
        hold.unlock();
        third.wait();
    }  // the runtime joins its threads here, so any tick still to come would have run
    EXPECT_EQ(ticks.load(), 3);
    EXPECT_FALSE(overlapped.load());
}

TEST(RepeatingTimer, dropping_the_runtime_ends_its_timers) {
    std::atomic<int> ticks = 0;
    {
        Runtime runtime(RuntimeOptions{.workers = 1});
        std::latch first(1);
        runtime.repeat(1h, [&] {
            if (++ticks == 1) {
                first.count_down();
            }
        });
        first.wait();
    }
    EXPECT_EQ(ticks.load(), 1);
}

// --- delayed task ---

TEST(DelayedTask, runs_once_when_its_delay_has_passed) {
    Runtime runtime(RuntimeOptions{.workers = 2});
    std::atomic<int> runs = 0;
    std::latch ran(1);
    const auto asked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran_at;
    runtime.after(50ms, [&] {
        if (++runs == 1) {
            ran_at = std::chrono::steady_clock::now();
            ran.count_down();
        }
    });
    ran.wait();
    EXPECT_GE(ran_at - asked, 50ms);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(runs.load(), 1);
}

TEST(DelayedTask, one_cancelled_before_its_delay_never_runs) {
    Runtime runtime(RuntimeOptions{.workers = 2});
    std::atomic<int> runs = 0;
    auto handle = runtime.after(100ms, [&] { ++runs; });
    handle.cancel();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace kestrova::runtime
