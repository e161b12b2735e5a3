#include "src/core/credentials.h"

#include <cstdlib>

#include "support/diagnostics.h"

namespace kestrova {

host::CredentialStore& credentials(host::Host& app) {
    auto store = app.state<host::CredentialStore>();
    if (!store) {
        print_diagnostic("credential store used before the application was built");
        std::abort();
    }
    // The host keeps the store for the rest of the process.
    return *store;
}

}  // namespace kestrova
