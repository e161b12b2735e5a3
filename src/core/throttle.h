#pragma once

// Work that may be asked for in floods (the workspace page reports its theme as often as it
// likes) done at most once per interval, on a thread of its own: the first request at once,
// the ones that follow as one run at the end of the interval, for the state as it is then.
// flush() runs a waiting request at once, so nothing asked for is lost when the program ends.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrova {

// How often at most the settings are saved, and the theme applied, for a page's reports.
inline constexpr std::chrono::milliseconds SAVE_THROTTLE_INTERVAL{1000};
inline constexpr std::chrono::milliseconds THEME_THROTTLE_INTERVAL{100};

class Throttle {
public:
    // `work` acts on the state as it is when it runs; it runs on the throttle's thread only.
    Throttle(std::function<void()> work, std::chrono::steady_clock::duration interval);
    // Ends the thread; a request still waiting runs first.
    ~Throttle();
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    // Any thread. Returns at once.
    void request();
    // Any thread but the throttle's. Returns once every request so far has been carried out.
    void flush();

private:
    void run();

    std::function<void()> m_work;
    std::chrono::steady_clock::duration m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    bool m_pending = false;
    bool m_writing = false;
    bool m_hurry = false;
    bool m_stopping = false;
    std::optional<std::chrono::steady_clock::time_point> m_last_write;
    std::thread m_thread;
};

// The saves of the settings for a page's reports, and the theme those reports apply: one of
// each per run, kept in the Shell.
struct ConfigSaveThrottle : Throttle {
    using Throttle::Throttle;
};
struct ThemeThrottle : Throttle {
    using Throttle::Throttle;
};

}  // namespace kestrova
