#pragma once

// Work a start asks for that no user waits on (the tray, the hidden palette, the workspace
// check) would compete with the main window's first page for the processors and the disk, and
// make that page come later. So a start closes this gate before it opens the window, and such
// work waits behind it until the first page has loaded or failed, or FIRST_LOAD_WAIT has
// passed. Open otherwise: work asked for outside a start runs at once. Any thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace kestrova {

// How long waiting work waits at most for a first page that neither loads nor fails.
inline constexpr std::chrono::seconds FIRST_LOAD_WAIT{3};

class FirstLoadGate {
public:
    // From now on work waits, until open.
    void close();
    // Runs the waiting work on this thread, in the order it came; later work runs at once.
    void open();
    // Runs `work` now while the gate is open, otherwise once it opens.
    void after(std::function<void()> work);

private:
    std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::function<void()>> m_waiting;
};

}  // namespace kestrova
