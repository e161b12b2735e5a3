#pragma once

// The credential store of the run, one of the desktop services the host was built with: the
// Secret Service on the desktop, an in-memory store in tests.

#include "host/credential_store.h"
#include "host/host.h"

#include <memory>

namespace kestrova {

// Any thread.
host::CredentialStore& credentials(host::Host& app);

}  // namespace kestrova
