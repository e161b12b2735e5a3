// The token store against a real Secret Service. Run inside a private session bus with an
// unlocked keyring (scripts/with-test-session); `secret-tool` checks what actually landed
// in the keyring, independently of our own reading code.

#include "host/gtk/secret_store.h"
#include "src/core/token_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

struct CommandOutput {
    int status;
    std::string text;
};

// Arguments here are fixed texts of this test, never outside input.
CommandOutput run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
    if (!pipe) {
        return {-1, ""};
    }
    std::string text;
    char buffer[4096];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        text.append(buffer, got);
    }
    const int status = ::pclose(pipe.release());
    return {status, text};
}

const std::string ATTRIBUTES = "service com.kestrova.desktop account workspace-token";

// What secret-tool finds under the shell's attributes; nullopt when nothing.
std::optional<std::string> keyring_secret() {
    const auto found = run("secret-tool lookup " + ATTRIBUTES);
    if (found.status != 0) {
        return std::nullopt;
    }
    return found.text;
}

void keyring_clear() { run("secret-tool clear " + ATTRIBUTES); }

void keyring_store(const std::string& secret) {
    // printf keeps the secret free of a trailing newline; the secrets here are plain ASCII.
    run("printf '%s' '" + secret + "' | secret-tool store --label=seed " + ATTRIBUTES);
}

std::string shaped_token(std::size_t length) {
    std::string token = "eyJ.a.";
    token.append(length - token.size(), 'x');
    return token;
}

// Locks the default collection, as the desktop does on request or after a timeout.
bool lock_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (service == nullptr) {
        g_clear_error(&error);
        return false;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection != nullptr) {
        GList* objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_clear_error(&error);
    g_object_unref(service);
    return locked;
}

// Unlocks it again without a prompt, with the password scripts/with-test-session gave the
// keyring, through gnome-keyring's own interface.
bool unlock_default_collection() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    const auto call = [bus, &error](const char* interface, const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                           method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    };
    bool unlocked = false;
    GVariant* opened =
        call("org.freedesktop.Secret.Service", "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")));
    GVariant* alias = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
    if (opened != nullptr && alias != nullptr) {
        GVariant* output = nullptr;
        const char* session = nullptr;
        const char* collection = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        g_variant_get(alias, "(&o)", &collection);
        GVariant* secret =
            g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "test", 4, 1), "text/plain");
        GVariant* done = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                              g_variant_new("(o@(oayays))", collection, secret));
        unlocked = done != nullptr;
        if (done != nullptr) {
            g_variant_unref(done);
        }
        g_variant_unref(output);
    }
    if (opened != nullptr) {
        g_variant_unref(opened);
    }
    if (alias != nullptr) {
        g_variant_unref(alias);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return unlocked;
}

class SecretServiceTokenStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            FAIL() << "needs a session bus with an unlocked keyring: run under "
                      "`dbus-run-session -- scripts/with-test-session`";
        }
        keyring_clear();
    }
    void TearDown() override { keyring_clear(); }

    host::gtk::SecretStore store;
};

TEST_F(SecretServiceTokenStore, edge_cases) {
    enum class Action { Read, Clear, Store, Write };
    struct Case {
        const char* what;
        std::optional<std::string> before;  // seeded with secret-tool
        Action action;
        std::string argument;
        std::optional<bool> changed;       // Store only
        std::optional<std::string> read;   // Read only: what it returns
        std::string error;                 // prefix of the expected error text; empty for success
        std::optional<std::string> after;  // what secret-tool finds afterwards
    };
    const std::string too_long = shaped_token(2000);
    const std::vector<Case> cases = {
        {"read with nothing stored", std::nullopt, Action::Read, "", {}, std::nullopt, "", std::nullopt},
        {"read what another tool stored", "eyJ.x.y", Action::Read, "", {}, "eyJ.x.y", "", "eyJ.x.y"},
        {"clear with nothing stored", std::nullopt, Action::Clear, "", {}, {}, "", std::nullopt},
        {"clear a stored token", "eyJ.x.y", Action::Clear, "", {}, {}, "", std::nullopt},
        {"write stores the token", std::nullopt, Action::Write, "eyJ.a.b", {}, {}, "", "eyJ.a.b"},
        {"write replaces the token", "eyJ.x.y", Action::Write, "eyJ.a.b", {}, {}, "", "eyJ.a.b"},
        {"store empty with nothing stored", std::nullopt, Action::Store, "", false, {}, "", std::nullopt},
        {"store empty clears", "eyJ.x.y", Action::Store, "", true, {}, "", std::nullopt},
        {"store the same token", "eyJ.x.y", Action::Store, "eyJ.x.y", false, {}, "", "eyJ.x.y"},
        {"store a new token", "eyJ.x.y", Action::Store, "eyJ.a.b", true, {}, "", "eyJ.a.b"},
        {"longest token that fits", std::nullopt, Action::Write, shaped_token(1280), {}, {}, "", shaped_token(1280)},
        {"token over the limit",
         "eyJ.x.y",
         Action::Write,
         too_long,
         {},
         {},
         "could not store token: " + host::secret_too_long_message(too_long),
         "eyJ.x.y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keyring_clear();
        if (c.before) {
            keyring_store(*c.before);
            ASSERT_EQ(keyring_secret(), c.before);
        }
        std::string error;
        switch (c.action) {
        case Action::Read: {
            const auto read = read_session_token(store, "");
            if (read) {
                EXPECT_EQ(*read, c.read);
            } else {
                error = read.error();
            }
            break;
        }
        case Action::Clear: {
            const auto cleared = clear_session_token(store);
            error = cleared ? "" : cleared.error();
            break;
        }
        case Action::Write: {
            const auto written = write_session_token(store, c.argument, "");
            error = written ? "" : written.error();
            break;
        }
        case Action::Store: {
            const auto stored = store_session_token(store, c.argument, "");
            if (stored) {
                EXPECT_EQ(std::optional<bool>(*stored), c.changed);
            } else {
                error = stored.error();
            }
            break;
        }
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(keyring_secret(), c.after);
    }
}

TEST_F(SecretServiceTokenStore, one_labelled_item_under_the_shells_attributes) {
    // Seeded by another tool under its own schema, then written twice by the shell.
    keyring_store("eyJ.x.y");
    ASSERT_TRUE(write_session_token(store, "eyJ.a.b", ""));
    ASSERT_TRUE(write_session_token(store, "eyJ.c.d", ""));
    const auto listed = run("secret-tool search --all " + ATTRIBUTES);
    ASSERT_EQ(listed.status, 0);
    EXPECT_NE(listed.text.find("label = workspace-token.com.kestrova.desktop\n"), std::string::npos) << listed.text;
    // Replacing keeps one item rather than adding a second.
    std::size_t items = 0;
    for (auto at = listed.text.find("label = "); at != std::string::npos; at = listed.text.find("label = ", at + 1)) {
        ++items;
    }
    EXPECT_EQ(items, 1u) << listed.text;
    EXPECT_EQ(keyring_secret(), "eyJ.c.d");
}

TEST_F(SecretServiceTokenStore, the_workspace_rides_with_the_token_as_the_items_origin_attribute) {
    ASSERT_TRUE(write_session_token(store, "eyJ.a.b", "https://a.example"));
    EXPECT_EQ(run("secret-tool lookup " + ATTRIBUTES + " origin https://a.example").text, "eyJ.a.b");
    EXPECT_EQ(read_session_token(store, "https://a.example").value(), "eyJ.a.b");
    EXPECT_EQ(read_session_token(store, "https://b.example").value(), std::nullopt);
    // Replaced for another workspace: still one item, now that workspace's alone.
    ASSERT_TRUE(write_session_token(store, "eyJ.c.d", "https://b.example"));
    EXPECT_EQ(read_session_token(store, "https://a.example").value(), std::nullopt);
    EXPECT_EQ(read_session_token(store, "https://b.example").value(), "eyJ.c.d");
    EXPECT_EQ(run("secret-tool lookup " + ATTRIBUTES + " origin https://a.example").status == 0, false);
    // An item that names no workspace (another tool's, or an earlier version's) is the
    // configured workspace's.
    keyring_clear();
    keyring_store("eyJ.x.y");
    EXPECT_EQ(read_session_token(store, "https://b.example").value(), "eyJ.x.y");
}

TEST_F(SecretServiceTokenStore, a_locked_keyring_is_not_taken_for_an_empty_one) {
    // The unlock prompt cannot be answered here (no prompter can open a display), so the
    // keyring stays locked through both calls.
    keyring_store("eyJ.x.y");
    ASSERT_TRUE(lock_default_collection());
    const auto read = read_session_token(store, "");
    const auto cleared = clear_session_token(store);
    ASSERT_TRUE(unlock_default_collection()) << "the keyring is left locked for the tests after this one";

    ASSERT_FALSE(read) << "a locked token read as " << (read->has_value() ? **read : "nothing stored");
    EXPECT_TRUE(read.error().starts_with("could not read token: ")) << read.error();
    ASSERT_FALSE(cleared) << "signing out must not pass while the token stays";
    EXPECT_TRUE(cleared.error().starts_with("could not clear token: ")) << cleared.error();
    EXPECT_EQ(keyring_secret(), "eyJ.x.y");
}

TEST_F(SecretServiceTokenStore, calls_from_many_threads_at_once) {
    // Reads on worker threads while another thread replaces the token, as the watchdog,
    // palette commands and set_auth_token do; each read sees one whole stored value.
    ASSERT_TRUE(write_session_token(store, "eyJ.a.a", ""));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
            if (!write_session_token(store, i % 2 == 0 ? "eyJ.b.b" : "eyJ.a.a", "")) {
                ++bad;
            }
        }
    });
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const auto read = read_session_token(store, "");
                if (!read || !read->has_value() || (**read != "eyJ.a.a" && **read != "eyJ.b.b")) {
                    ++bad;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(SecretServiceTokenStore, a_replaced_secret_service_is_reached_through_a_fresh_connection) {
    // The store keeps its connection between calls; a keyring daemon started in place of the
    // one that served it (same keyring, same password) must still answer the next calls.
    ASSERT_TRUE(write_session_token(store, "eyJ.a.b", ""));
    ASSERT_EQ(run("echo -n test | gnome-keyring-daemon --replace --unlock --components=secrets").status, 0);
    ASSERT_EQ(keyring_secret(), "eyJ.a.b") << "the new daemon does not hold the stored token";

    const auto read = read_session_token(store, "");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->value_or("nothing stored"), "eyJ.a.b");
    ASSERT_TRUE(write_session_token(store, "eyJ.c.d", ""));
    EXPECT_EQ(keyring_secret(), "eyJ.c.d");
}

}  // namespace
}  // namespace kestrova
