/*
 * Integration tests that run the HTTP client against a loopback server, which records every raw
 * request and answers with canned bytes. They check the exact head and body the client writes for
 * queries, JSON, multipart and empty bodies. They also check how replies are bounded (body size,
 * nesting depth, header length), which failures come back before any status, that redirects are
 * returned, and that a request unsafe to repeat goes out once. Each test builds a client with
 * make_client, sends, then inspects server.requests() through helpers that split a recorded
 * request at its first blank line.
 */
#include "support/http/client.h"
#include "tests/integration/loopback_server.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace kestrova::http {
namespace {

using kestrova::testing::CannedReply;
using kestrova::testing::LoopbackServer;
using kestrova::testing::reply;

// Builds a client with the given time-out, defaulting to HTTP_REQUEST_TIMEOUT; a failed creation
// is reported through the EXPECT with its error text.
std::shared_ptr<Client> make_client(std::chrono::milliseconds timeout = HTTP_REQUEST_TIMEOUT) {
    auto client = Client::create(ClientOptions{timeout});
    EXPECT_TRUE(client) << client.error();
    return *client;
}

// Cuts at the start of the blank line and keeps 2 of its 4 bytes, so the last header keeps its
// CRLF: "GET / HTTP/1.1\r\nHost: h\r\n\r\nbody" gives "GET / HTTP/1.1\r\nHost: h\r\n".
std::string head_of(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }
// Skips the 4-byte CRLF CRLF separator, so everything after the head is returned, binary bytes
// included.
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
// The request line alone, for example "POST /v1/inbox/capture HTTP/1.1".
std::string first_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }

// Pins HTTP_REQUEST_TIMEOUT, the default of make_client, to 12 seconds.
TEST(HttpClient, default_time_out_is_twelve_seconds) { EXPECT_EQ(make_client()->timeout(), std::chrono::seconds(12)); }

// The head is compared in full, so any header the client added on its own beyond Host and Accept
// would fail this test.
TEST(HttpClient, sends_only_what_the_caller_gave) {
    LoopbackServer server([](const std::string&) { return reply(200, "OK", "{}"); });
    Request request;
    request.url = server.origin() + "/api/collections/cards/records";
    // Pairs keep their given order and are form-encoded: a blank becomes '+', "!=" becomes
    // "%21%3D", a quote "%22", a comma "%2C", while '-' passes as is.
    request.query = {{"perPage", "200"}, {"filter", "kind != \"inbox\""}, {"sort", "-position,created"}};
    request.headers = {{"Authorization", "eyJ.a.b"}};
    const auto response = make_client()->send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(head_of(seen[0]),
              "GET /api/collections/cards/records?perPage=200&filter=kind+%21%3D+%22inbox%22&sort=-position%2Ccreated "
              "HTTP/1.1\r\n"
              "Host: " +
                  server.origin().substr(7) +
                  "\r\n"
                  "Accept: */*\r\n"
                  "Authorization: eyJ.a.b\r\n");
}

TEST(HttpClient, json_body_carries_its_content_type) {
    LoopbackServer server([](const std::string&) { return reply(200, "OK", R"({"id":"c1"})"); });
    // The same JSON body goes out once as POST and once as PATCH, each through a fresh client, so
    // the server logs two requests in that order.
    for (const char* method : {"POST", "PATCH"}) {
        Request request;
        request.method = method;
        request.url = server.origin() + "/v1/inbox/capture";
        request.headers = {{"Authorization", "Bearer eyJ.a.b"}};
        request.body = JsonBody{{{"title", "Buy milk"}, {"note", "2 l"}}};
        const auto response = make_client()->send(request);
        ASSERT_TRUE(response) << response.error();
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(first_line(seen[i]), std::string(i == 0 ? "POST" : "PATCH") + " /v1/inbox/capture HTTP/1.1");
        EXPECT_NE(seen[i].find("\r\nContent-Type: application/json\r\n"), std::string::npos) << seen[i];
        // No Expect header may go out, so the body follows the head directly instead of waiting on
        // an interim reply.
        EXPECT_EQ(seen[i].find("Expect:"), std::string::npos) << seen[i];
        // The expected text lists "note" before "title", in alphabetical order rather than the
        // order the fields were given.
        EXPECT_EQ(body_of(seen[i]), R"({"note":"2 l","title":"Buy milk"})");
    }
}

TEST(HttpClient, multipart_form_has_one_file_part) {
    LoopbackServer server([](const std::string&) { return reply(200, "OK", R"({"file":{"id":"f1"}})"); });
    // Larger than libcurl's threshold for "Expect: 100-continue".
    const std::string content(200000, 'x');
    Request request;
    request.method = "POST";
    request.url = server.origin() + "/v1/files/";
    // A part with an explicit file name that contains blanks; its 200000-byte content is held in
    // memory.
    request.body = MultipartForm{{FormPart{"file", "photo of me.png", "image/png", content}}};
    const auto response = make_client()->send(request);
    ASSERT_TRUE(response) << response.error();

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("\r\nContent-Type: multipart/form-data; boundary="), std::string::npos);
    // The large body also goes out without an Expect header, the case the comment above the
    // content sizes for.
    EXPECT_EQ(seen[0].find("Expect:"), std::string::npos);
    const std::string body = body_of(seen[0]);
    // The file name is quoted as given, blanks kept, and the content is followed by CRLF before
    // the next boundary.
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"file\"; filename=\"photo of me.png\"\r\n"
                        "Content-Type: image/png\r\n\r\n" +
                        content + "\r\n"),
              std::string::npos);
}

// With no body at all, a POST or PATCH still states "Content-Length: 0" and sends no Content-Type
// header.
TEST(HttpClient, a_body_less_post_or_patch_announces_no_content_type) {
    LoopbackServer server([](const std::string&) { return reply(200, "OK", "{}"); });
    for (const char* method : {"POST", "PATCH"}) {
        Request request;
        request.method = method;
        request.url = server.origin() + "/v1/cards/c1";
        ASSERT_TRUE(make_client()->send(request));
    }
    for (const auto& seen : server.requests()) {
        EXPECT_NE(seen.find("\r\nContent-Length: 0\r\n"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << seen;
    }
}

TEST(HttpClient, a_file_part_is_read_from_disk_at_each_send) {
    LoopbackServer server([](const std::string&) { return reply(200, "OK", "{}"); });
    kestrova::testing::TempFolder folder;
    const auto path = folder.path() / "report.pdf";
    std::string content;
    // i*7 % 256 steps through all 256 byte values, since 7 and 256 share no factor, so NUL and
    // bytes above 127 are in the file and the transfer must be binary-clean.
    for (int i = 0; i < 300000; ++i) {
        content.push_back(static_cast<char>(i * 7 % 256));
    }
    std::ofstream(path, std::ios::binary) << content;
    // The opened file reports the 300000 bytes written just before.
    auto file = FileContent::open(path);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->size(), content.size());

    // One opened file serves two requests, as an upload and its cover do.
    Request request;
    request.method = "POST";
    request.url = server.origin() + "/v1/files/";
    // The part holds the FileContent itself rather than its bytes, so each send reads the file
    // again.
    request.body = MultipartForm{{FormPart{"file", "report.pdf", "application/pdf", *file}}};
    ASSERT_TRUE(make_client()->send(request));
    // A second send of the same request must carry the full content again; the trailing "\r\n--"
    // checks that the part ends right at the next boundary.
    ASSERT_TRUE(make_client()->send(request));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& one : seen) {
        EXPECT_NE(body_of(one).find("Content-Disposition: form-data; name=\"file\"; filename=\"report.pdf\"\r\n"
                                    "Content-Type: application/pdf\r\n\r\n" +
                                    content + "\r\n--"),
                  std::string::npos);
    }

    // A file cut short after it was opened fails the transfer instead of sending less.
    std::filesystem::resize_file(path, 1000);
    // The file now holds 1000 of the 300000 bytes reported at open, and the send must fail with
    // this exact text.
    const auto cut = make_client()->send(request);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "error sending request: the file changed while it was being sent");
}

// A server may close a kept-alive connection just as the next request goes out on it; it may
// have acted on that request all the same. Requests that are not safe to repeat must reach
// it once, and a GET may be tried again.
TEST(HttpClient, a_request_not_safe_to_repeat_is_never_sent_twice) {
    // Each case pairs a method and body (none, JSON or multipart) with how many times the server
    // may see that request.
    struct Case {
        const char* method;
        std::variant<std::monostate, JsonBody, MultipartForm> body;
        std::size_t expected_sends;
    };
    // Every POST and PATCH, even a body-less POST, must arrive once; only the GET may arrive
    // twice, once on the dropped connection and once again.
    const std::vector<Case> cases = {
        {"POST", JsonBody{{{"title", "Ship"}}}, 1},
        {"POST", MultipartForm{{FormPart{"file", "a.txt", "text/plain", std::string("bytes")}}}, 1},
        {"PATCH", JsonBody{{{"files", {"f1"}}}}, 1},
        {"POST", std::monostate{}, 1},
        {"GET", std::monostate{}, 2},
    };
    for (const auto& c : cases) {
        // Answers the first request of a connection and keeps it open; drops the connection
        // instead of answering the next one.
        LoopbackServer server([](const std::string&, std::size_t on_connection) {
            if (on_connection > 1) {
                return CannedReply{};
            }
            return kestrova::testing::kept_alive_reply(200, "OK", "{}");
        });
        // One client serves both requests, so the second one can reuse the connection the warm-up
        // left open.
        const auto client = make_client();
        Request warm;
        warm.url = server.origin() + "/api/health";
        ASSERT_TRUE(client->send(warm));

        Request request;
        request.method = c.method;
        request.url = server.origin() + "/api/collections/cards/records";
        request.body = c.body;
        const auto response = client->send(request);
        // Each request must still succeed, so a POST or PATCH cannot have gone out on the kept
        // connection, whose next request is dropped, while a GET may go out there, be dropped and
        // be sent again.
        ASSERT_TRUE(response) << c.method << ": " << response.error();
        std::size_t sends = 0;
        // Only request lines for the records path are counted, so the warm-up is left out.
        for (const auto& seen : server.requests()) {
            sends += first_line(seen).starts_with(std::string(c.method) + " /api/collections/cards/records") ? 1 : 0;
        }
        EXPECT_EQ(sends, c.expected_sends) << c.method;
    }
}

// A single 200 KiB header line is over the 102400-byte limit the error text names.
TEST(HttpClient, a_header_line_too_long_to_hold_is_named) {
    LoopbackServer server([](const std::string&) {
        return reply(200, "OK", "{}", "application/json", "X-Padding: " + std::string(200 * 1024, 'a') + "\r\n");
    });
    Request request;
    request.url = server.origin() + "/api/health";
    const auto response = make_client()->send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error reading response headers: a header line is longer than 102400 bytes");
}

TEST(HttpClient, a_file_that_cannot_be_opened_says_why) {
    // The error carries the system's message and its error number in the form "(os error N)".
    EXPECT_EQ(FileContent::open("/nonexistent/kestrova/file").error(), "No such file or directory (os error 2)");
}

TEST(HttpClient, redirects_are_returned_not_followed) {
    LoopbackServer elsewhere([](const std::string&) { return reply(200, "OK", "{}"); });
    const std::string location = elsewhere.origin() + "/steal";
    LoopbackServer server(
        [&](const std::string&) { return reply(302, "Found", "", "text/plain", "Location: " + location + "\r\n"); });
    Request request;
    request.url = server.origin() + "/v1/search";
    request.headers = {{"Authorization", "Bearer eyJ.a.b"}};
    const auto response = make_client()->send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 302);
    EXPECT_FALSE(response->is_success());
    // The other server got nothing, so the redirect was returned as a plain non-success status and
    // the token never went to another origin.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, reply_bodies) {
    // text_ok and json_ok say whether text() and json() succeed; error_prefix is how a failed
    // json() text must start.
    struct Case {
        const char* what;
        CannedReply answer;
        int status;
        bool text_ok;
        bool json_ok;
        std::string error_prefix;
    };
    // The send succeeds in every case; body problems appear only in text() or json(). With
    // MAX_RESPONSE_BODY at 33554432, "[" plus MAX-2 blanks plus "]" is exactly the bound and
    // parses, while MAX-1 blanks make it a byte too long. A body cut short of its Content-Length
    // fails even text().
    const std::vector<Case> cases = {
        {"JSON object", reply(200, "OK", R"({"items":[]})"), 200, true, true, ""},
        {"JSON array", reply(200, "OK", "[1,2]"), 200, true, true, ""},
        {"bare number", reply(200, "OK", "7"), 200, true, true, ""},
        {"status without a phrase", reply(599, "Whatever", "{}"), 599, true, true, ""},
        {"HTML", reply(200, "OK", "<html></html>", "text/html"), 200, true, false, "error decoding response body: "},
        {"empty body", reply(200, "OK", ""), 200, true, false, "error decoding response body: "},
        {"trailing garbage", reply(200, "OK", "{} x"), 200, true, false, "error decoding response body: "},
        {"body cut off", CannedReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"items\":"},
         200, false, false, "error reading response body: "},
        // nesting: to the limit, past it, and far past it
        {"512 levels", reply(200, "OK", std::string(512, '[') + std::string(512, ']')), 200, true, true, ""},
        {"513 levels", reply(200, "OK", std::string(513, '[') + std::string(513, ']')), 200, true, false,
         "error decoding response body: arrays and objects nested deeper than 512 levels"},
        {"100,000 levels", reply(200, "OK", std::string(100000, '[') + std::string(100000, ']')), 200, true, false,
         "error decoding response body: arrays and objects nested deeper than 512 levels"},
        // size: the bound itself is read, a byte more breaks the transfer off
        {"32 MiB", reply(200, "OK", "[" + std::string(MAX_RESPONSE_BODY - 2, ' ') + "]"), 200, true, true, ""},
        {"32 MiB and a byte", reply(200, "OK", "[" + std::string(MAX_RESPONSE_BODY - 1, ' ') + "]"), 200, false, false,
         "error reading response body: response body larger than 33554432 bytes"},
        {"32 MiB and a byte, no length given",
         CannedReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(MAX_RESPONSE_BODY + 1, ' ')}, 200,
         false, false, "error reading response body: response body larger than 33554432 bytes"},
    };
    // The case index comes from the path: "GET /case/7 HTTP/1.1" leaves "7 HTTP/1.1" after
    // "/case/", and stoul stops at the blank, giving 7.
    LoopbackServer server([&](const std::string& request) {
        const auto index = std::stoul(first_line(request).substr(first_line(request).find("/case/") + 6));
        return cases.at(index).answer;
    });
    // One client sends every case, so one case's failed read must not spoil the next request.
    const auto client = make_client();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        Request request;
        request.url = server.origin() + "/case/" + std::to_string(i);
        const auto response = client->send(request);
        ASSERT_TRUE(response) << c.what << ": " << response.error();
        EXPECT_EQ(response->status(), c.status) << c.what;
        EXPECT_EQ(response->text().has_value(), c.text_ok) << c.what;
        const auto json = response->json();
        EXPECT_EQ(json.has_value(), c.json_ok) << c.what;
        if (!json) {
            EXPECT_TRUE(json.error().starts_with(c.error_prefix)) << c.what << ": " << json.error();
            // JSON parser errors are reworded, so the library's own "[json.exception" tag must not
            // show in the text.
            EXPECT_EQ(json.error().find("[json.exception"), std::string::npos) << json.error();
        }
    }
}

TEST(HttpClient, failures_before_a_status) {
    // A port that was open a moment ago and is now closed.
    std::string closed_origin;
    {
        // This server is destroyed at the end of the block, so its port is refused from then on.
        LoopbackServer gone([](const std::string&) { return reply(200, "OK", "{}"); });
        closed_origin = gone.origin();
    }
    LoopbackServer slow([](const std::string&) {
        auto answer = reply(200, "OK", "{}");
        // The delay is longer than the 500 ms time-out set below. The loopback server stops
        // waiting out a delay once it is told to stop, so teardown does not take the full 3 s.
        answer.delay = std::chrono::milliseconds(3000);
        return answer;
    });
    struct Case {
        const char* what;
        Request request;
    };
    // The two header cases aim at the slow server, but a header value with CR LF or a header name
    // with a blank must be refused before any connection is made.
    const std::vector<Case> cases = {
        {"closed port", Request{"GET", closed_origin + "/api/health", {}, {}, {}}},
        {"reply slower than the time-out", Request{"GET", slow.origin() + "/api/health", {}, {}, {}}},
        {"not a URL", Request{"GET", "no workspace here", {}, {}, {}}},
        {"scheme other than http", Request{"GET", "file:///etc/passwd", {}, {}, {}}},
        {"line break in a header value",
         Request{"GET", slow.origin() + "/x", {}, {{"Authorization", "eyJ.a.b\r\nX-Injected: 1"}}, {}}},
        {"blank in a header name", Request{"GET", slow.origin() + "/x", {}, {{"Bad Name", "v"}}, {}}},
    };
    const auto client = make_client(std::chrono::milliseconds(500));
    for (const auto& c : cases) {
        const auto response = client->send(c.request);
        ASSERT_FALSE(response) << c.what;
        // Failures before a status start with either the sending or the building step.
        EXPECT_TRUE(response.error().starts_with("error sending request: ") ||
                    response.error().starts_with("error building request: "))
            << c.what << ": " << response.error();
        // The token value must not appear in any error text, even when it sits inside the refused
        // header value.
        EXPECT_EQ(response.error().find("eyJ"), std::string::npos) << c.what << ": the token leaked into the text";
    }
    // Only the time-out case reached the slow server; the header cases were refused first.
    EXPECT_EQ(slow.requests().size(), 1u);
}

TEST(HttpClient, one_client_serves_many_threads) {
    LoopbackServer server([](const std::string& request) { return reply(200, "OK", first_line(request)); });
    const auto client = make_client();
    std::vector<std::thread> threads;
    // Each thread adds to one atomic counter when its reply echoes its own request line, so a
    // reply handed to the wrong thread is not counted.
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, since the loop variable changes while the thread still runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                Request request;
                request.url = server.origin() + "/t" + std::to_string(t) + "/" + std::to_string(i);
                const auto response = client->send(request);
                if (response && response->text().value_or("") ==
                                    "GET /t" + std::to_string(t) + "/" + std::to_string(i) + " HTTP/1.1") {
                    ++good;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 8 threads of 10 requests each, all answered correctly, make 80.
    EXPECT_EQ(good.load(), 80);
}

}  // namespace
}  // namespace kestrova::http
