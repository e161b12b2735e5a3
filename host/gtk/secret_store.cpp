#include "host/gtk/secret_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/owned_toolkit.h"
#include "kestrova/build_info.h"

namespace kestrova::host::gtk {
namespace {

// Items are matched by their two attributes only, so items written by other tools with the
// same attributes (secret-tool uses a generic schema) are the same credential.
const SecretSchema SCHEMA = {
    KESTROVA_APP_IDENTIFIER_TEXT ".Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"origin", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr const char* LOCKED_MESSAGE = "the keyring holding the secret is locked";

std::string message_of(const GUniquePtr<GError>& error, const char* fallback) {
    return error && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

CredentialError failure(CredentialFault fault, const GUniquePtr<GError>& error, const char* fallback) {
    return CredentialError{fault, message_of(error, fallback)};
}

Result<GObjectPtr<SecretService>, CredentialError> open_service() {
    GErrorPtr slot;
    auto service = GObjectPtr<SecretService>::adopt(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, slot.out()));
    GUniquePtr<GError> error = slot.take();
    if (!service || error) {
        return failure(CredentialFault::Unavailable, error, "the Secret Service could not be opened");
    }
    return service;
}

// The unique bus name that owns the Secret Service's well-known name now, or empty.
std::string service_owner_now(SecretService* service) {
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    const GUniquePtr<GVariant> reply(
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetNameOwner", g_variant_new("(s)", g_dbus_proxy_get_name(G_DBUS_PROXY(service))),
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply) {
        return {};
    }
    const gchar* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    return std::string(owner != nullptr ? owner : "");
}

// The two attributes that name one credential. The table borrows the strings kept beside it,
// so the query neither copies nor moves.
class Query {
public:
    Query(std::string_view service, std::string_view account)
        : m_service(service), m_account(account), m_attributes(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(m_attributes.get(), const_cast<char*>("service"), const_cast<char*>(m_service.c_str()));
        g_hash_table_insert(m_attributes.get(), const_cast<char*>("account"), const_cast<char*>(m_account.c_str()));
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const std::string& service() const { return m_service; }
    const std::string& account() const { return m_account; }
    GHashTable* attributes() const { return m_attributes.get(); }

private:
    std::string m_service;
    std::string m_account;
    GUniquePtr<GHashTable> m_attributes;
};

struct Found {
    GUniquePtr<GObjectList> items;
    GUniquePtr<GError> error;
};

Found search(SecretService* service, const Query& query, SecretSearchFlags flags) {
    GErrorPtr slot;
    GUniquePtr<GObjectList> items(
        secret_service_search_sync(service, &SCHEMA, query.attributes(), flags, nullptr, slot.out()));
    return Found{std::move(items), slot.take()};
}

// Every matching item, unlocked where the keyring lets it be.
Found search_unlocking(SecretService* service, const Query& query) {
    return search(service, query, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
}

template <typename T>
bool failed(const Result<T, CredentialError>& outcome) {
    return !outcome && outcome.failure().fault == CredentialFault::Failed;
}

}  // namespace

// Opening a connection negotiates an encrypted session with the Secret Service, which costs
// several times what a lookup does, and the palette reads the session on every showing and
// every search. So one connection is kept, but only while the service that opened it still
// owns the name (the proxy stays bound to that owner, and a replaced service would refuse
// it), and a call that fails drops it, so the next call starts afresh.
class SecretStore::Connection {
public:
    // A reference to the kept connection, opened when there is none or its service is gone.
    Result<GObjectPtr<SecretService>, CredentialError> acquire() {
        std::lock_guard lock(m_mutex);
        if (m_service && service_owner_now(m_service.get()) != m_owner) {
            m_service.reset();
        }
        if (!m_service) {
            auto opened = open_service();
            if (!opened) {
                return opened.failure();
            }
            m_service = std::move(opened.value());
            const gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(m_service.get()));
            m_owner = owner != nullptr ? owner : "";
        }
        return GObjectPtr<SecretService>::retain(m_service.get());
    }

    // Runs `op` on the connection; a failure drops the connection.
    template <typename Op>
    auto with(Op op) -> decltype(op(std::declval<SecretService*>())) {
        auto acquired = acquire();
        if (!acquired) {
            return acquired.failure();
        }
        SecretService* service = acquired->get();
        auto outcome = op(service);
        if (failed(outcome)) {
            forget(service);
        }
        return outcome;
    }

private:
    void forget(SecretService* service) {
        std::lock_guard lock(m_mutex);
        if (m_service.get() == service) {
            m_service.reset();
        }
    }

    std::mutex m_mutex;
    GObjectPtr<SecretService> m_service;
    std::string m_owner;
};

SecretStore::SecretStore() : m_connection(std::make_unique<Connection>()) {}

SecretStore::~SecretStore() = default;

Result<StoredSecret, CredentialError> SecretStore::get(std::string_view service_name, std::string_view account_name) {
    const Query query(service_name, account_name);
    return m_connection->with([&](SecretService* service) -> Result<StoredSecret, CredentialError> {
        // The secret and its origin come from the same item in one search, so a secret is
        // never paired with the origin of another.
        const Found found = search(
            service, query,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
        if (found.error) {
            return failure(CredentialFault::Failed, found.error, "lookup failed");
        }
        if (!found.items) {
            return CredentialError{CredentialFault::NoEntry, "no matching entry found in secure storage"};
        }
        for (GList* entry = found.items.get(); entry != nullptr; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            GUniquePtr<SecretValue> value(secret_item_get_secret(item));
            if (!value) {
                continue;
            }
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            GUniquePtr<GHashTable> attributes(secret_item_get_attributes(item));
            const auto* origin =
                attributes ? static_cast<const char*>(g_hash_table_lookup(attributes.get(), "origin")) : nullptr;
            return StoredSecret{std::string(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0),
                                std::string(origin != nullptr ? origin : "")};
        }
        // Found but unreadable: the keyring stays locked (the unlock prompt was dismissed).
        // That is a stored secret that cannot be read, not a missing one.
        return CredentialError{CredentialFault::Failed, LOCKED_MESSAGE};
    });
}

Result<void, CredentialError> SecretStore::set(std::string_view service_name, std::string_view account_name,
                                               std::string_view secret, std::string_view origin) {
    const Query query(service_name, account_name);
    // What the item carries once stored: the two that name it, and its origin when it has one.
    const std::string origin_text(origin);
    GUniquePtr<GHashTable> stored_attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(stored_attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(query.service().c_str()));
    g_hash_table_insert(stored_attributes.get(), const_cast<char*>("account"),
                        const_cast<char*>(query.account().c_str()));
    if (!origin_text.empty()) {
        g_hash_table_insert(stored_attributes.get(), const_cast<char*>("origin"),
                            const_cast<char*>(origin_text.c_str()));
    }
    return m_connection->with([&](SecretService* service) -> Result<void, CredentialError> {
        if (secret_too_long(secret)) {
            return CredentialError{CredentialFault::Failed, secret_too_long_message(secret)};
        }
        const std::string label = query.account() + "." + query.service();
        GUniquePtr<SecretValue> value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));

        // An item with the same two attributes but written under another schema (by secret-tool,
        // say) would not be replaced by a plain store and would leave two answers to a lookup,
        // so an existing item is updated in place and any duplicates are removed.
        const auto [items, search_error] = search_unlocking(service, query);
        if (search_error) {
            return failure(CredentialFault::Failed, search_error, "the secret could not be stored");
        }
        if (!items) {
            GErrorPtr slot;
            const gboolean stored =
                secret_service_store_sync(service, &SCHEMA, stored_attributes.get(), SECRET_COLLECTION_DEFAULT,
                                          label.c_str(), value.get(), nullptr, slot.out());
            GUniquePtr<GError> error = slot.take();
            if (!stored || error) {
                return failure(CredentialFault::Failed, error, "the secret could not be stored");
            }
            return {};
        }
        auto* first = static_cast<SecretItem*>(items->data);
        GErrorPtr slot;
        if (!secret_item_set_attributes_sync(first, &SCHEMA, stored_attributes.get(), nullptr, slot.out())) {
            return failure(CredentialFault::Failed, slot.take(), "the secret could not be stored");
        }
        if (!secret_item_set_secret_sync(first, value.get(), nullptr, slot.out()) ||
            !secret_item_set_label_sync(first, label.c_str(), nullptr, slot.out())) {
            // The old secret now carries the new origin; gone is better than offered there.
            GErrorPtr ignored;
            secret_item_delete_sync(first, nullptr, ignored.out());
            return failure(CredentialFault::Failed, slot.take(), "the secret could not be stored");
        }
        for (GList* rest = items->next; rest != nullptr; rest = rest->next) {
            GErrorPtr ignored;
            secret_item_delete_sync(static_cast<SecretItem*>(rest->data), nullptr, ignored.out());
        }
        return {};
    });
}

Result<void, CredentialError> SecretStore::remove(std::string_view service_name, std::string_view account_name) {
    const Query query(service_name, account_name);
    return m_connection->with([&](SecretService* service) -> Result<void, CredentialError> {
        // The Secret Service's clear skips locked items and then reports that nothing matched,
        // which would pass for "nothing stored" while the secret stays. Items are unlocked and
        // deleted one by one instead, and one that stays locked is a failure.
        const auto [items, search_error] = search_unlocking(service, query);
        if (search_error) {
            return failure(CredentialFault::Failed, search_error, "the secret could not be deleted");
        }
        if (!items) {
            return CredentialError{CredentialFault::NoEntry, "no matching entry found in secure storage"};
        }
        for (GList* item = items.get(); item != nullptr; item = item->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(item->data))) {
                return CredentialError{CredentialFault::Failed, LOCKED_MESSAGE};
            }
        }
        for (GList* item = items.get(); item != nullptr; item = item->next) {
            GErrorPtr slot;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(item->data), nullptr, slot.out())) {
                return failure(CredentialFault::Failed, slot.take(), "the secret could not be deleted");
            }
        }
        return {};
    });
}

}  // namespace kestrova::host::gtk
