#include "src/core/task_runtime.h"

#include <utility>

#include "src/core/shell.h"

namespace kestrova {

void manage_task_runtime(host::MainLoop& loop, Shell& shell, std::shared_ptr<runtime::Runtime> runtime) {
    // Workers reach the host and its state, so they end before any part of the host goes.
    loop.on_teardown([runtime] { runtime->shutdown(); });
    shell.runtime.set(std::move(runtime));
}

}  // namespace kestrova
