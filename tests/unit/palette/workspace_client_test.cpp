/*
 * Tests the workspace client's steps that come before any network traffic: building a session from
 * the workspace URL callback and the credential store, forming the Authorization header, wording
 * step errors, and checking record ids. A Fixture pairs an in-memory credential store with a real
 * HTTP client and counts how often the URL is read. The session tests call workspace_session and
 * then list_collection_records with the same setup, so a listing is shown to fail at the session
 * step with the same text.
 */
#include "src/palette/workspace_client.h"

#include "host/fake/memory_credential_store.h"
#include "src/core/token_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using host::CredentialError;
using host::CredentialFault;
using host::fake::MemoryCredentialStore;

// Nothing listens on port 9; the cases here all fail before any request would be made, and
// if one were made its text would be a connection error rather than the one expected.
constexpr const char* UNREACHABLE = "http://127.0.0.1:9";

// access() builds a WorkspaceAccess whose URL callback reads url when it is called, not when
// access() runs, so a test can change url between calls. The lambda captures this, so the Fixture
// must outlive every access it hands out.
struct Fixture {
    MemoryCredentialStore store;
    std::shared_ptr<http::Client> client = http::Client::create().value();
    std::optional<std::string> url;
    std::atomic<int> url_reads{0};

    WorkspaceAccess access() {
        return WorkspaceAccess{[this] {
                                   ++url_reads;
                                   return url;
                               },
                               store, client};
    }
};

// A missing URL is reported before anything about the token. With a URL set, no token and a token
// stored for another workspace both read as not signed in. An unavailable store is reported even
// with no token stored, and a failed read names the token. The store's message "locked" is carried
// into both texts.
TEST(WorkspaceSession, failures_come_before_any_request) {
    struct Case {
        const char* what;
        std::optional<std::string> url;
        std::optional<std::string> token;
        std::optional<CredentialFault> store_fault;
        std::string error;
        std::string stored_for = "";  // the workspace the token was stored for; none by default
    };
    const std::vector<Case> cases = {
        {"no workspace even with a token", std::nullopt, "eyJ.a.b", std::nullopt, "No workspace configured"},
        {"no workspace and no token", std::nullopt, std::nullopt, std::nullopt, "No workspace configured"},
        {"no token", UNREACHABLE, std::nullopt, std::nullopt, "Not signed in yet. Open Kestrova and sign in first."},
        {"store unreachable", UNREACHABLE, std::nullopt, CredentialFault::Unavailable, "keychain unavailable: locked"},
        {"store read fails", UNREACHABLE, "eyJ.a.b", CredentialFault::Failed, "could not read token: locked"},
        {"another workspace's token", UNREACHABLE, "eyJ.a.b", std::nullopt,
         "Not signed in yet. Open Kestrova and sign in first.", "https://old.example"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.url = c.url;
        if (c.token) {
            ASSERT_TRUE(write_session_token(f.store, *c.token, c.stored_for));
        }
        if (c.store_fault) {
            // Makes the store's Get calls fail with the chosen fault. Because it is set after the
            // write, only the later read in workspace_session meets the failure.
            f.store.fail(MemoryCredentialStore::Operation::Get, CredentialError{*c.store_fault, "locked"});
        }
        const auto session = workspace_session(f.access());
        ASSERT_FALSE(session) << c.what;
        EXPECT_EQ(session.error(), c.error) << c.what;
        // The listing must fail with the session's own error text, which shows that it resolves
        // the session before any request is made.
        const auto records = list_collection_records(f.access(), "boards", {{"perPage", "50"}});
        ASSERT_FALSE(records) << c.what;
        EXPECT_EQ(records.error(), c.error) << c.what;
    }
}

// Both the URL and the token are changed between the two calls, and each change shows up in the
// next session, so neither value is cached. A url_reads count of exactly 2 shows one URL read per
// workspace_session call.
TEST(WorkspaceSession, reads_origin_and_token_afresh_each_time) {
    Fixture f;
    f.url = "http://127.0.0.1:8090";
    ASSERT_TRUE(write_session_token(f.store, "eyJ.a.b", ""));
    auto first = workspace_session(f.access());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->base_url, "http://127.0.0.1:8090");
    EXPECT_EQ(first->token, "eyJ.a.b");

    f.url = "https://work.example";
    ASSERT_TRUE(write_session_token(f.store, "eyJ.c.d", ""));
    auto second = workspace_session(f.access());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->base_url, "https://work.example");
    EXPECT_EQ(second->token, "eyJ.c.d");
    EXPECT_EQ(f.url_reads.load(), 2);
}

// Bare sends the token unchanged, and Bearer puts "Bearer " in front of it. Both forms use the
// same header name.
TEST(WorkspaceSession, authorization_forms) {
    const WorkspaceSession session{"http://127.0.0.1:8090", "eyJ.a.b"};
    const auto bare = authorization_header(session, AuthForm::Bare);
    EXPECT_EQ(bare.name, "Authorization");
    EXPECT_EQ(bare.value, "eyJ.a.b");
    const auto bearer = authorization_header(session, AuthForm::Bearer);
    EXPECT_EQ(bearer.name, "Authorization");
    EXPECT_EQ(bearer.value, "Bearer eyJ.a.b");
}

// step_error joins the step and the client text with ": ". step_status_error puts the code and its
// reason phrase in parentheses, and it writes "<unknown status code>" when a code such as 299 has
// no phrase.
TEST(WorkspaceErrors, step_then_client_text_or_status) {
    EXPECT_EQ(step_error("boards request failed", "error sending request: refused"),
              "boards request failed: error sending request: refused");
    EXPECT_EQ(step_status_error("boards request failed", 404), "boards request failed (404 Not Found)");
    EXPECT_EQ(step_status_error("search failed", 299), "search failed (299 <unknown status code>)");
}

// Accepted ids are 1 to 40 characters long, drawn from ASCII letters, digits, underscore and
// hyphen. The rejected rows cover characters that would change a URL path, a query or a filter
// string. Multi-byte UTF-8 is refused even where it encodes a letter or a digit.
TEST(IsRecordId, accepts_only_short_ascii_word_characters) {
    struct Case {
        const char* what;
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        // valid input
        {"one letter", "a", true},
        {"forty letters", std::string(40, 'a'), true},
        {"mixed case, digits, underscore and hyphen", "aZ09_-xY", true},
        {"PocketBase-style id", "r4nd0m1d0000001", true},
        // invalid input
        {"empty", "", false},
        {"forty-one letters", std::string(41, 'a'), false},
        {"blank", "ab cd", false},
        {"slash", "ab/cd", false},
        {"full stop", "ab.cd", false},
        {"path climb", "..", false},
        {"query start", "ab?x=1", false},
        {"quote for a filter", "a\"||1", false},
        // Unicode
        {"accented letter", "caf\xC3\xA9", false},
        {"non-ASCII digit", "12\xD9\xA3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_record_id(c.text), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kestrova
