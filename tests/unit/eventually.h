#pragma once

// Polls a condition until it holds or the time is up, for effects of other processes that
// arrive on their own schedule.

#include <chrono>
#include <thread>

namespace kestrova::testing {

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kestrova::testing
