// The token store when no Secret Service can be reached. A binary of its own: GLib keeps
// the session bus connection for the process, so the bus must be missing before any
// libsecret call is made.

#include "host/gtk/secret_store.h"
#include "src/core/token_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrova {
namespace {

TEST(SecretServiceUnavailable, every_operation_says_keychain_unavailable) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus", 1);
    host::gtk::SecretStore store;
    const auto read = read_session_token(store, "");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("keychain unavailable: ")) << read.error();
    const auto written = write_session_token(store, "eyJ.a.b", "https://ws.example");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("keychain unavailable: ")) << written.error();
    const auto cleared = clear_session_token(store);
    ASSERT_FALSE(cleared);
    EXPECT_TRUE(cleared.error().starts_with("keychain unavailable: ")) << cleared.error();
    const auto stored = store_session_token(store, "eyJ.a.b", "https://ws.example");
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().starts_with("keychain unavailable: ")) << stored.error();
}

}  // namespace
}  // namespace kestrova
