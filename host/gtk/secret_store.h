#pragma once

// The credential store on the desktop's Secret Service (libsecret). Each item carries the
// attributes "service" and "account" and the label "<account>.<service>", so that
// `secret-tool lookup service S account A` finds what the shell stored.

#include "host/credential_store.h"

namespace kestrova::host::gtk {

class SecretStore final : public CredentialStore {
public:
    std::variant<std::string, CredentialError> get(std::string_view service,
                                                   std::string_view account) override;
    std::variant<std::monostate, CredentialError> set(std::string_view service, std::string_view account,
                                                      std::string_view secret) override;
    std::variant<std::monostate, CredentialError> remove(std::string_view service,
                                                         std::string_view account) override;
};

}  // namespace kestrova::host::gtk
