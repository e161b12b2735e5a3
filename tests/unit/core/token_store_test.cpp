#include "src/core/token_store.h"

#include "host/fake/memory_credential_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using host::CredentialError;
using host::CredentialFault;
using host::fake::MemoryCredentialStore;
using Op = MemoryCredentialStore::Operation;

// A token of the accepted shape with exactly `length` bytes.
std::string shaped_token(std::size_t length) {
    std::string token = "eyJ.a.";
    token.append(length - token.size(), 'x');
    return token;
}

constexpr std::string_view WS = "https://ws.example";

std::optional<std::string> stored(const MemoryCredentialStore& store) {
    return store.secret(TOKEN_SERVICE, TOKEN_ACCOUNT);
}

TEST(LooksLikeSessionToken, accepts_only_the_token_shape) {
    struct Case {
        const char* what;
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        // valid input
        {"header prefix and two empty parts", "eyJ..", true},
        {"a real-looking token", "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6IjEyMyJ9.sig-_Abc09", true},
        {"exactly the longest accepted", shaped_token(4095), true},
        // invalid input
        {"empty", "", false},
        {"shorter than the prefix", "ey", false},
        {"prefix alone has no dots", "eyJ", false},
        {"one dot", "eyJ.abc", false},
        {"three dots", "eyJ.a.b.c", false},
        {"lower-case prefix", "eyj.a.b", false},
        {"prefix not at the start", "xeyJ.a.b", false},
        {"equals sign", "eyJ.a.b=", false},
        {"plus sign", "eyJ.a+.b", false},
        {"blank", "eyJ.a .b", false},
        {"slash", "eyJ.a/.b", false},
        {"one byte too long", shaped_token(4096), false},
        // Unicode
        {"non-ASCII letter", "eyJ.\xC3\xA9.b", false},
        {"NUL inside", std::string("eyJ.a\0.b", 8), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looks_like_session_token(c.text), c.expected) << c.what;
    }
}

TEST(TokenStore, uses_the_shells_service_and_account) {
    MemoryCredentialStore store;
    ASSERT_TRUE(write_session_token(store, "eyJ.a.b", WS));
    EXPECT_EQ(store.secret("com.kestrova.desktop", "workspace-token"), "eyJ.a.b");
    const auto read = read_session_token(store, WS);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "eyJ.a.b");
}

TEST(TokenStore, nothing_stored_reads_nothing_and_clears_fine) {
    MemoryCredentialStore store;
    const auto read = read_session_token(store, WS);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());
    EXPECT_TRUE(clear_session_token(store));
}

// A token is stored with its workspace and is nothing to any other; one stored without a
// workspace (by an earlier version) belongs to whichever is configured.
TEST(TokenStore, a_token_belongs_to_the_workspace_it_was_stored_for) {
    struct Case {
        const char* what;
        std::string stored_for;
        std::string read_for;
        std::optional<std::string> read;
    };
    const std::vector<Case> cases = {
        {"the same workspace", "https://a.example", "https://a.example", "eyJ.a.b"},
        {"another workspace", "https://a.example", "https://b.example", std::nullopt},
        {"another port", "http://127.0.0.1:8090", "http://127.0.0.1:8091", std::nullopt},
        {"no workspace configured", "https://a.example", "", std::nullopt},
        {"stored without a workspace", "", "https://b.example", "eyJ.a.b"},
        {"stored without a workspace, none configured", "", "", "eyJ.a.b"},
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        ASSERT_TRUE(write_session_token(store, "eyJ.a.b", c.stored_for));
        EXPECT_EQ(store.origin(TOKEN_SERVICE, TOKEN_ACCOUNT), c.stored_for) << c.what;
        const auto read = read_session_token(store, c.read_for);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(*read, c.read) << c.what;
    }

    // Another workspace's token counts as nothing stored: the page's own token replaces it
    // (now bound to its workspace), and an empty one leaves it to the clear of the switch.
    MemoryCredentialStore store;
    ASSERT_TRUE(write_session_token(store, "eyJ.a.b", "https://a.example"));
    auto changed = store_session_token(store, "", "https://b.example");
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    changed = store_session_token(store, "eyJ.a.b", "https://b.example");
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed) << "the same text for another workspace is a new session";
    EXPECT_EQ(store.origin(TOKEN_SERVICE, TOKEN_ACCOUNT), "https://b.example");
    EXPECT_EQ(*read_session_token(store, "https://a.example"), std::nullopt);
    // Clearing takes whatever is stored.
    ASSERT_TRUE(clear_session_token(store));
    EXPECT_EQ(stored(store), std::nullopt);
}

TEST(TokenStore, store_replaces_only_when_different) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::string token;
        bool changed;
        std::optional<std::string> after;
        std::vector<Op> calls;
    };
    const std::vector<Case> cases = {
        {"empty while nothing stored", std::nullopt, "", false, std::nullopt, {Op::Get}},
        {"empty while a token is stored", "eyJ.a.b", "", true, std::nullopt, {Op::Get, Op::Remove}},
        {"the stored token itself", "eyJ.a.b", "eyJ.a.b", false, "eyJ.a.b", {Op::Get}},
        {"a new token while nothing stored", std::nullopt, "eyJ.a.b", true, "eyJ.a.b", {Op::Get, Op::Set}},
        {"a different token", "eyJ.a.b", "eyJ.c.d", true, "eyJ.c.d", {Op::Get, Op::Set}},
        {"a longer token with the same start", "eyJ.a.b", "eyJ.a.bb", true, "eyJ.a.bb", {Op::Get, Op::Set}},
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        if (c.before) {
            ASSERT_TRUE(write_session_token(store, *c.before, WS));
        }
        store.clear_calls();
        const auto result = store_session_token(store, c.token, WS);
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        EXPECT_EQ(*result, c.changed) << c.what;
        EXPECT_EQ(stored(store), c.after) << c.what;
        EXPECT_EQ(store.calls(), c.calls) << c.what;
    }
}

TEST(TokenStore, store_writes_despite_a_failed_read) {
    MemoryCredentialStore store;
    store.fail(Op::Get, CredentialError{CredentialFault::Failed, "read broke"});
    const auto result = store_session_token(store, "eyJ.a.b", WS);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(*result);
    EXPECT_EQ(stored(store), "eyJ.a.b");
}

TEST(TokenStore, store_reports_the_failed_write_or_clear) {
    MemoryCredentialStore store;
    store.fail(Op::Set, CredentialError{CredentialFault::Failed, "disk full"});
    const auto written = store_session_token(store, "eyJ.a.b", WS);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "could not store token: disk full");

    store.fail(Op::Set, std::nullopt);
    ASSERT_TRUE(write_session_token(store, "eyJ.a.b", WS));
    store.fail(Op::Remove, CredentialError{CredentialFault::Failed, "denied"});
    const auto cleared = store_session_token(store, "", WS);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "could not clear token: denied");
    EXPECT_EQ(stored(store), "eyJ.a.b");
}

TEST(TokenStore, error_texts_name_the_operation) {
    struct Case {
        const char* what;
        CredentialFault fault;
        std::string read, write, clear;
    };
    const std::vector<Case> cases = {
        {"store cannot be opened", CredentialFault::Unavailable, "keychain unavailable: boom",
         "keychain unavailable: boom", "keychain unavailable: boom"},
        {"store fails the call", CredentialFault::Failed, "could not read token: boom", "could not store token: boom",
         "could not clear token: boom"},
    };
    for (const auto& c : cases) {
        MemoryCredentialStore store;
        store.fail_all(CredentialError{c.fault, "boom"});
        const auto read = read_session_token(store, WS);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error(), c.read) << c.what;
        const auto write = write_session_token(store, "eyJ.a.b", WS);
        ASSERT_FALSE(write) << c.what;
        EXPECT_EQ(write.error(), c.write) << c.what;
        const auto clear = clear_session_token(store);
        ASSERT_FALSE(clear) << c.what;
        EXPECT_EQ(clear.error(), c.clear) << c.what;
    }
}

TEST(TokenStore, tokens_the_store_cannot_hold_pass_the_shape_check_but_fail_to_store) {
    for (const std::size_t length : {1281u, 2000u, 4095u}) {
        MemoryCredentialStore store;
        const std::string token = shaped_token(length);
        EXPECT_TRUE(looks_like_session_token(token)) << length;
        const auto written = write_session_token(store, token, WS);
        ASSERT_FALSE(written) << length;
        EXPECT_EQ(written.error(), "could not store token: " + host::secret_too_long_message(token)) << length;
        EXPECT_FALSE(stored(store).has_value()) << length;
    }
    MemoryCredentialStore store;
    EXPECT_TRUE(write_session_token(store, shaped_token(1280), WS));
}

TEST(CredentialLimit, counts_utf16_units) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t bytes;
    };
    const std::vector<Case> cases = {
        {"ASCII", "abc", 6},
        {"two-byte sequence is one unit", "\xC3\xA9", 2},
        {"three-byte sequence is one unit", "\xE2\x82\xAC", 2},
        {"four-byte sequence is a surrogate pair", "\xF0\x9F\x98\x80", 4},
        {"stray continuation byte", "\x80", 2},
        {"truncated sequence counts byte by byte", "\xE2\x82", 4},
        {"lead byte F5 starts no sequence", "\xF5\x80\x80\x80", 8},
        {"lead byte F7 starts no sequence", "\xF7\xBF\xBF\xBF", 8},
        {"code point above U+10FFFF", "\xF4\x90\x80\x80", 8},
        {"overlong form", "\xC0\x80", 4},
        {"surrogate half", "\xED\xA0\x80", 6},
        {"largest code point is a surrogate pair", "\xF4\x8F\xBF\xBF", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::utf16_size_in_bytes(c.text), c.bytes) << c.what;
    }
    // 640 code points outside the BMP fill the limit exactly; one more ASCII letter is over.
    std::string emoji;
    for (int i = 0; i < 640; ++i) {
        emoji += "\xF0\x9F\x98\x80";
    }
    EXPECT_FALSE(host::secret_too_long(emoji));
    EXPECT_TRUE(host::secret_too_long(emoji + "a"));
}

}  // namespace
}  // namespace kestrova
