#pragma once

// The state of the running program's features, in one owner. The start-up wiring (or a
// test's fixture) owns it, so that it outlives the host and the task runtime, and hands it to
// whatever uses it; each part is set once, and every part may be read from any thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/core/config.h"
#include "src/core/first_load_gate.h"
#include "src/core/state.h"
#include "src/core/throttle.h"
#include "support/runtime/runtime.h"

namespace kestrova {

// One shared part: set and read under a lock of its own; a replaced value is let go after
// the lock, as a runtime's release waits for workers that may read parts.
template <typename T>
class ShellPart {
public:
    std::shared_ptr<T> get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(std::shared_ptr<T> value) {
        std::shared_ptr<T> replaced;
        {
            std::lock_guard lock(m_mutex);
            replaced = std::exchange(m_value, std::move(value));
        }
        replaced.reset();
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
};

// How many link dialogs are open.
class OpenDialogs {
public:
    // Counts one more unless `limit` are open already.
    bool try_open(std::size_t limit) {
        std::lock_guard lock(m_mutex);
        if (m_open >= limit) {
            return false;
        }
        ++m_open;
        return true;
    }
    void closed() {
        std::lock_guard lock(m_mutex);
        --m_open;
    }

private:
    std::mutex m_mutex;
    std::size_t m_open = 0;
};

struct Shell {
    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    // The runtime goes first: its workers read the other parts until they are joined.
    ~Shell() { runtime.set(nullptr); }

    ShellPart<AppState> state;
    ShellPart<ConfigStore> config_store;
    ShellPart<ConfigSaveThrottle> saves;
    ShellPart<ThemeThrottle> themes;
    // What the workspace page may call; made by the start-up wiring from the command table.
    ShellPart<std::vector<std::string>> site_permissions;
    ShellPart<OpenDialogs> link_dialogs;
    ShellPart<runtime::Runtime> runtime;
    // What a start puts off until the main window's first page has come.
    FirstLoadGate first_load;
};

// The parts the start-up wiring sets before any command or window runs; reading one before
// that is a wiring fault and aborts with a line saying which.
AppState& app_state(Shell& shell);
ConfigStore& config_store(Shell& shell);
runtime::Runtime& task_runtime(Shell& shell);

}  // namespace kestrova
