#include "src/core/shell.h"

namespace kestrova {

Shell& make_shell(host::Host& app) {
    // Two fixtures' threads may ask at once; one of them makes it.
    static std::mutex making;
    std::lock_guard lock(making);
    auto shell = find_shell(app);
    if (!shell) {
        shell = std::make_shared<Shell>();
        app.attach(shell);
    }
    // The host keeps the Shell for the rest of its life.
    return *shell;
}

std::shared_ptr<Shell> find_shell(host::Host& app) { return std::dynamic_pointer_cast<Shell>(app.attachment()); }

}  // namespace kestrova
