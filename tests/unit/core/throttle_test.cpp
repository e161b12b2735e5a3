#include "src/core/throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/eventually.h"
#include "tests/unit/temp_folder.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Counts runs and what each saw of a value the test keeps changing.
struct Recorder {
    std::atomic<int> value{0};
    std::mutex mutex;
    std::vector<int> seen;

    std::function<void()> work() {
        return [this] {
            std::lock_guard lock(mutex);
            seen.push_back(value.load());
        };
    }
    std::vector<int> runs() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// A flood of requests: the first runs at once, all the others become one run, and that run
// sees the last state. Nothing is lost when the owner flushes.
TEST(Throttle, a_flood_becomes_one_run_now_and_one_with_the_last_state) {
    Recorder recorder;
    Throttle throttle(recorder.work(), std::chrono::hours(1));
    recorder.value = 1;
    throttle.request();
    ASSERT_TRUE(testing::eventually([&] { return recorder.runs().size() == 1; }));
    for (int i = 2; i <= 1000; ++i) {
        recorder.value = i;
        throttle.request();
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.runs(), std::vector<int>{1});
    throttle.flush();
    EXPECT_EQ(recorder.runs(), (std::vector<int>{1, 1000}));
    // Nothing waits: a flush has nothing to do.
    throttle.flush();
    EXPECT_EQ(recorder.runs().size(), 2u);
}

TEST(Throttle, a_waiting_request_runs_by_itself_once_its_interval_is_over) {
    Recorder recorder;
    Throttle throttle(recorder.work(), 200ms);
    recorder.value = 1;
    throttle.request();
    ASSERT_TRUE(testing::eventually([&] { return recorder.runs().size() == 1; }));
    recorder.value = 2;
    throttle.request();
    recorder.value = 3;
    throttle.request();
    EXPECT_TRUE(testing::eventually([&] { return recorder.runs() == std::vector<int>{1, 3}; }));
}

TEST(Throttle, a_request_still_waiting_runs_before_the_throttle_goes) {
    Recorder recorder;
    {
        Throttle throttle(recorder.work(), std::chrono::hours(1));
        recorder.value = 1;
        throttle.request();
        ASSERT_TRUE(testing::eventually([&] { return recorder.runs().size() == 1; }));
        recorder.value = 2;
        throttle.request();
    }
    EXPECT_EQ(recorder.runs(), (std::vector<int>{1, 2}));
}

// At quit the owner flushes while a save may be under way: the flush waits for that save, so
// the last state is in the file before the program ends.
TEST(Throttle, a_flush_during_a_write_returns_only_once_the_write_is_done) {
    testing::TempFolder folder;
    const auto file = folder.path() / "saved";
    std::ofstream(file) << "old";
    std::atomic<int> value{0};
    std::latch started(1);
    std::latch release(1);
    Throttle throttle(
        [&] {
            const int seen = value.load();
            started.count_down();
            release.wait();
            std::ofstream(file) << seen;
        },
        std::chrono::hours(1));
    value = 7;
    throttle.request();
    started.wait();
    auto flushed = std::async(std::launch::async, [&] { throttle.flush(); });
    EXPECT_FALSE(flushed.wait_for(200ms) == std::future_status::ready) << "the flush did not wait for the write";
    release.count_down();
    ASSERT_EQ(flushed.wait_for(10s), std::future_status::ready);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "7");
}

}  // namespace
}  // namespace kestrova
