#include "src/core/shell.h"

namespace kestrova {

Shell& make_shell(host::Host& app) {
    // Two fixtures' threads may ask at once; one of them makes it.
    static std::mutex making;
    std::lock_guard lock(making);
    auto shell = app.state<Shell>();
    if (!shell) {
        shell = std::make_shared<Shell>();
        app.manage(shell);
    }
    // The host keeps the Shell for the rest of its life.
    return *shell;
}

std::shared_ptr<Shell> find_shell(host::Host& app) { return app.state<Shell>(); }

}  // namespace kestrova
