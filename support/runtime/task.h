#pragma once

#include <functional>

namespace kestrova::runtime {

using Task = std::function<void()>;

// A task that throws must not take a pool thread down with it; tasks report their own
// failures as values, so anything that escapes is a library exception with no one to tell.
inline void run_guarded(const Task& task) {
    try {
        task();
    } catch (...) {
    }
}

}  // namespace kestrova::runtime
