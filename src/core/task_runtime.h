#pragma once

// Setting up the run's task runtime: kept in the run's Shell, and stopped with the host's
// loop, apart from the start-up wiring so that tests set it up the same way.

#include <memory>

#include "host/host.h"
#include "support/runtime/runtime.h"

namespace kestrova {

struct Shell;

// Sets the Shell's runtime, shut down when the host's loop starts to go away. Any thread.
void manage_task_runtime(host::MainLoop& loop, Shell& shell, std::shared_ptr<runtime::Runtime> runtime);

}  // namespace kestrova
