#pragma once

// Work handed to the GLib main loop from any thread.

#include <functional>

namespace kestrova::host::gtk {

// Runs `task` once on the default main context, later, never inline. An exception a task
// lets out cannot unwind through the loop's C frames: it ends there, said on standard error.
void post_to_main_loop(std::function<void()> task);

}  // namespace kestrova::host::gtk
