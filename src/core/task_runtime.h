#pragma once

// The task runtime of the run, kept in the run's Shell, apart from the start-up
// wiring so that every folder can reach it.

#include <memory>

#include "host/host.h"
#include "support/runtime/runtime.h"

namespace kestrova {

struct Shell;

// Sets the Shell's runtime, shut down when the host's loop starts to go away. Any thread.
void manage_task_runtime(host::MainLoop& loop, Shell& shell, std::shared_ptr<runtime::Runtime> runtime);
runtime::Runtime& task_runtime(host::Host& app);
// The runtime, or null before it is set or once the host let it go. Any thread.
std::shared_ptr<runtime::Runtime> find_task_runtime(host::Host& app);

}  // namespace kestrova
