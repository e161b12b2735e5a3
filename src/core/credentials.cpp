/*
 * Returns, by reference, the credential store held in the host's services.
 */
#include "src/core/credentials.h"

namespace kestrova {

host::CredentialStore& credentials(host::Host& app) { return *app.services().credentials; }

}  // namespace kestrova
