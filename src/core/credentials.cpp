#include "src/core/credentials.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kestrova {

void manage_credentials(host::Host& app, std::shared_ptr<host::CredentialStore> store) {
    app.manage<host::CredentialStore>(std::move(store));
}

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
