/*
 * Reads the Shell parts that the start-up wiring sets, and prints a diagnostic naming the part and
 * aborts when one is still unset.
 */
#include "src/core/shell.h"

#include <cstdlib>

#include "support/diagnostics.h"

namespace kestrova {

namespace {

template <typename T>
T& required_part(const ShellPart<T>& part, const char* missing) {
    // A copy of the part's pointer, taken under that part's own lock, so a concurrent set cannot
    // tear it.
    auto value = part.get();
    if (!value) {
        print_diagnostic(missing);
        std::abort();
    }
    // The Shell keeps the part for the rest of the run.
    return *value;
}

}  // namespace

AppState& app_state(Shell& shell) {
    return required_part(shell.state, "application state used before the setup step built it");
}

ConfigStore& config_store(Shell& shell) {
    return required_part(shell.config_store, "settings store used before the setup step built it");
}

runtime::Runtime& task_runtime(Shell& shell) {
    return required_part(shell.runtime, "task runtime used before the application was built");
}

}  // namespace kestrova
