#include "src/core/task_runtime.h"

#include <cstdlib>
#include <utility>

#include "src/core/shell.h"
#include "support/diagnostics.h"

namespace kestrova {

void manage_task_runtime(host::MainLoop& loop, Shell& shell, std::shared_ptr<runtime::Runtime> runtime) {
    // Workers reach the host and its state, so they end before any part of the host goes.
    loop.on_teardown([runtime] { runtime->shutdown(); });
    shell.runtime.set(std::move(runtime));
}

runtime::Runtime& task_runtime(host::Host& app) {
    auto runtime = find_task_runtime(app);
    if (!runtime) {
        print_diagnostic("task runtime used before the application was built");
        std::abort();
    }
    // The host keeps the Shell, and the Shell the runtime, for the rest of the process.
    return *runtime;
}

std::shared_ptr<runtime::Runtime> find_task_runtime(host::Host& app) {
    auto shell = find_shell(app);
    return shell ? shell->runtime.get() : nullptr;
}

}  // namespace kestrova
