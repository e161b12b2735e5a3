#include "src/core/task_runtime.h"

#include <cstdlib>
#include <utility>

#include "support/diagnostics.h"

namespace kestrova {

void manage_task_runtime(host::Host& app, std::shared_ptr<runtime::Runtime> runtime) {
    // Workers reach the host and its state, so they end before any part of the host goes.
    app.on_teardown([runtime] { runtime->shutdown(); });
    app.manage(std::move(runtime));
}

runtime::Runtime& task_runtime(host::Host& app) {
    auto runtime = app.state<runtime::Runtime>();
    if (!runtime) {
        print_diagnostic("task runtime used before the application was built");
        std::abort();
    }
    // The host keeps the runtime for the rest of the process.
    return *runtime;
}

}  // namespace kestrova
