// The workspace client against the test workspace: the request lines and Authorization
// forms the server logged, and the failure texts for every way a request can go wrong.

#include "src/palette/workspace_client.h"

#include "host/fake/memory_credential_store.h"
#include "src/core/token_store.h"
#include "tests/integration/loopback_server.h"
#include "tests/integration/workspace_suite.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova {
namespace {

using testing::TestWorkspace;

// Each test gets a fresh in-memory credential store, a default client and the shared test
// workspace, whose request log is emptied first so that every count a test asserts covers only its
// own requests.
class WorkspaceClient : public testing::WorkspaceSuite {
protected:
    void SetUp() override {
        s_workspace->clear();
        url = s_workspace->origin();
        // A session token is stored before every test, so a test that needs none has to clear it
        // itself, as nothing_is_sent_without_workspace_or_token does.
        ASSERT_TRUE(write_session_token(store, s_token, ""));
    }

    WorkspaceAccess access(std::shared_ptr<const http::Client> with) {
        // The lambda captures `this` and returns `url`, so any change a test makes to `url` before
        // calling is what the request uses; an empty optional is reported as no workspace
        // configured.
        return WorkspaceAccess{[this] { return url; }, store, std::move(with)};
    }
    // The default client has default options; reply_slower_than_the_time_out passes its own
    // short-timeout client through the overload instead.
    WorkspaceAccess access() { return access(client); }

    host::fake::MemoryCredentialStore store;
    std::shared_ptr<http::Client> client = http::Client::create().value();
    // Empty means no workspace is configured; SetUp points it at the test workspace.
    std::optional<std::string> url;
};

TEST_F(WorkspaceClient, list_sends_the_query_in_order_with_the_bare_token) {
    const auto records = list_collection_records(
        access(), "boards",
        {{"perPage", "200"}, {"filter", "kind != \"inbox\" && name != \"x, y\""}, {"sort", "name,created"}});
    ASSERT_TRUE(records) << records.error();
    ASSERT_TRUE(records->is_object());
    ASSERT_TRUE(records->at("items").is_array());
    EXPECT_FALSE(records->at("items").empty()) << "the demo workspace seeds boards";

    const auto logged = s_workspace->requests();
    ASSERT_EQ(logged.size(), 1u) << logged.dump();
    EXPECT_EQ(logged[0]["method"], "GET");
    EXPECT_EQ(logged[0]["path"], "/api/collections/boards/records");
    // Pairs keep the order they were given, joined by unescaped '=' and '&', while values are
    // percent-encoded with spaces as '+': "!=" becomes "%21%3D", "&&" becomes "%26%26" and ","
    // becomes "%2C".
    EXPECT_EQ(logged[0]["query"],
              "perPage=200&filter=kind+%21%3D+%22inbox%22+%26%26+name+%21%3D+%22x%2C+y%22&sort=name%2Ccreated");
    // The header carries the stored token exactly, with no scheme prefix in front of it.
    EXPECT_EQ(logged[0]["authorization"], s_token);
    EXPECT_EQ(logged[0]["status"], 200);
}

TEST_F(WorkspaceClient, returns_whatever_json_the_server_sent) {
    // A missing record list is the caller's business; the reply comes back whole.
    const auto records = list_collection_records(access(), "cards", {{"perPage", "1"}, {"fields", "id"}});
    ASSERT_TRUE(records) << records.error();
    EXPECT_TRUE(records->contains("items"));
    EXPECT_EQ(records->at("perPage"), 1);
}

TEST_F(WorkspaceClient, nothing_is_sent_without_workspace_or_token) {
    struct Case {
        const char* what;
        bool workspace;
        bool token;
        std::string error;
    };
    // The cases run in order on one fixture: the first drops the workspace but keeps the token,
    // and the second restores the workspace and clears the token, which stays cleared.
    const std::vector<Case> cases = {
        {"no workspace, token stored", false, true, "No workspace configured"},
        {"workspace, no token", true, false, "Not signed in yet. Open Kestrova and sign in first."},
    };
    for (const auto& c : cases) {
        if (!c.workspace) {
            url.reset();
        } else {
            url = s_workspace->origin();
        }
        if (!c.token) {
            ASSERT_TRUE(clear_session_token(store));
        }
        const auto records = list_collection_records(access(), "boards", {{"perPage", "50"}});
        ASSERT_FALSE(records) << c.what;
        EXPECT_EQ(records.error(), c.error) << c.what;
    }
    // Both refusals happen before any network call, so the server logs nothing.
    EXPECT_TRUE(s_workspace->requests().empty()) << s_workspace->requests().dump();
}

TEST_F(WorkspaceClient, failure_texts) {
    struct Case {
        const char* what;
        std::string kind;
        int status;
        std::string error_start;  // the whole text when `exact`
        bool exact;
    };
    // Status failures are compared in full, reason phrase included, and 599 has no known phrase.
    // Body failures end in parser-specific detail, so only their prefix is checked.
    const std::vector<Case> cases = {
        {"404", "status", 404, "boards request failed (404 Not Found)", true},
        {"503", "status", 503, "boards request failed (503 Service Unavailable)", true},
        {"unknown status", "status", 599, "boards request failed (599 <unknown status code>)", true},
        {"non-JSON 200", "not_json", 0, "boards response invalid: error decoding response body: ", false},
        {"empty 200", "empty", 0, "boards response invalid: error decoding response body: ", false},
        {"connection dropped mid-body", "close", 0, "boards response invalid: error reading response body: ", false},
    };
    for (const auto& c : cases) {
        // Cleared on each pass so that the one-request check below counts only this case.
        s_workspace->clear();
        s_workspace->add_fault("GET", "/api/collections/boards/records", c.kind, c.status);
        const auto records = list_collection_records(access(), "boards", {{"perPage", "50"}});
        ASSERT_FALSE(records) << c.what;
        if (c.exact) {
            EXPECT_EQ(records.error(), c.error_start) << c.what;
        } else {
            EXPECT_TRUE(records.error().starts_with(c.error_start)) << c.what << ": " << records.error();
        }
        // Exactly one logged request per case shows the client does not retry a failed request.
        EXPECT_EQ(s_workspace->requests().size(), 1u) << c.what << ": no request is retried";
    }
}

// A server that answers too deep or too much fails the request with the usual text instead of
// exhausting the stack or memory.
TEST_F(WorkspaceClient, replies_nested_too_deep_or_too_large_are_invalid) {
    // With 100000 levels of nesting the first reply is far past the 512-level limit. The second
    // body is MAX_RESPONSE_BODY plus two bracket bytes, just over the size cap.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string huge = "[" + std::string(http::MAX_RESPONSE_BODY, ' ') + "]";
    testing::LoopbackServer server([&](const std::string& request) {
        // The request line picks the reply: a boards request gets the deep body and any other gets
        // the huge one.
        return testing::reply(200, "OK", request.find("/boards/") != std::string::npos ? deep : huge);
    });
    // From here on, requests go to this loopback server instead of the test workspace.
    url = server.origin();
    const auto boards = list_collection_records(access(), "boards", {{"perPage", "50"}});
    ASSERT_FALSE(boards);
    EXPECT_EQ(
        boards.error(),
        "boards response invalid: error decoding response body: arrays and objects nested deeper than 512 levels");
    const auto cards = list_collection_records(access(), "cards", {{"perPage", "50"}});
    ASSERT_FALSE(cards);
    EXPECT_EQ(cards.error(),
              "cards response invalid: error reading response body: response body larger than 33554432 bytes");
}

TEST_F(WorkspaceClient, reply_slower_than_the_time_out) {
    const auto impatient = http::Client::create(http::ClientOptions{std::chrono::milliseconds(800)}).value();
    // The slow fault holds the reply past the impatient client's 800 ms limit, so the failure
    // comes at the sending step rather than from the body.
    s_workspace->add_fault("GET", "/api/collections/lists/records", "slow", 0, 5000);
    const auto records = list_collection_records(access(impatient), "lists", {{"perPage", "50"}});
    ASSERT_FALSE(records);
    EXPECT_TRUE(records.error().starts_with("lists request failed: error sending request: ")) << records.error();
}

TEST_F(WorkspaceClient, closed_port) {
    // The workspace's own port with nothing behind it once a second server has come and gone.
    std::string gone;
    {
        // Leaving the block destroys the second workspace, which frees its port and leaves its
        // origin pointing at nothing.
        TestWorkspace other;
        gone = other.origin();
    }
    url = gone;
    const auto records = list_collection_records(access(), "folders", {{"perPage", "50"}});
    ASSERT_FALSE(records);
    EXPECT_TRUE(records.error().starts_with("folders request failed: error sending request: ")) << records.error();
}

TEST_F(WorkspaceClient, foreign_token_sees_no_records) {
    // The record API treats a token it cannot verify as a guest: an empty page, not an error.
    ASSERT_TRUE(write_session_token(store, "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6Im5vYm9keSJ9.bad", ""));
    const auto records = list_collection_records(access(), "boards", {{"perPage", "50"}});
    ASSERT_TRUE(records) << records.error();
    EXPECT_TRUE(records->at("items").empty());
    const auto logged = s_workspace->requests();
    ASSERT_EQ(logged.size(), 1u);
    // The token is sent exactly as stored even though the server does not accept it.
    EXPECT_EQ(logged[0]["authorization"], "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6Im5vYm9keSJ9.bad");
}

}  // namespace
}  // namespace kestrova
