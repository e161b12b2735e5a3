#include "src/core/credentials.h"

#include <cstdio>
#include <cstdlib>

namespace kestrova {

host::CredentialStore& credentials(host::Host& app) {
    auto store = app.state<host::CredentialStore>();
    if (!store) {
        std::fputs("[kestrova] credential store used before the application was built\n", stderr);
        std::abort();
    }
    // The host keeps the store for the rest of the process.
    return *store;
}

}  // namespace kestrova
