#pragma once

// The credential store on the desktop's Secret Service (libsecret). Each item carries the
// attributes "service" and "account" and the label "<account>.<service>", so that
// `secret-tool lookup service S account A` finds what the shell stored. The origin a secret
// belongs to rides along as the attribute "origin" (absent when it has none).

#include <memory>

#include "host/credential_store.h"

namespace kestrova::host::gtk {

// Thread-safe: every call may come from any thread.
class SecretStore final : public CredentialStore {
public:
    SecretStore();
    ~SecretStore() override;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    Result<StoredSecret, CredentialError> get(std::string_view service, std::string_view account) override;
    Result<void, CredentialError> set(std::string_view service, std::string_view account, std::string_view secret,
                                      std::string_view origin) override;
    Result<void, CredentialError> remove(std::string_view service, std::string_view account) override;

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
};

}  // namespace kestrova::host::gtk
