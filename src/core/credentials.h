#pragma once

// The credential store of the run, kept by the host as managed state: the Secret Service on
// the desktop, an in-memory store in tests. Registered before any window, task or command
// that uses it exists.

#include "host/credential_store.h"
#include "host/host.h"

#include <memory>

namespace kestrova {

// Any thread. A lookup before registration is a programming error and aborts.
host::CredentialStore& credentials(host::Host& app);

}  // namespace kestrova
