// Attaching files to a card against the test workspace: the uploads as the server logged them
// (parts by name, file name, type, size and SHA-256), the cover, the card's file list, the
// per-file and whole-call failures, and which stash files are deleted afterwards.

#include "src/palette/attach_files.h"

#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/palette/stash.h"
#include "tests/integration/loopback_server.h"
#include "tests/integration/workspace_suite.h"
#include "tests/unit/path_swapper.h"
#include "tests/unit/session_fixture.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TestWorkspace;

// A card in the test workspace; the tests attach to it and read its file list back.
constexpr const char* CARD = "crdlaunch000001";
constexpr const char* ALPHA = "alpha text\n";
// Expected SHA-256 of ALPHA as the server logs it. FIRST_SHA is the hash of FIRST_PNG, which
// photo.png and picture.dat both hold.
constexpr const char* ALPHA_SHA = "19b00405d29552ccb6ef0f48213dbeb5fa9a62ecf1ec24a452e937bc1d0272bd";
constexpr const char* FIRST_PNG = "\x89PNG\r\n\x1a\nfirst";
constexpr const char* FIRST_SHA = "a18990231a2bd0b4c7926c8d866816489b791537a501a84ff621f6504d162c42";
constexpr const char* SECOND_PNG = "\x89PNG\r\n\x1a\nsecond";

// Binary mode, so the PNG bytes are written unchanged.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class AttachFiles : public testing::WorkspaceSuite, public testing::SessionHost {
protected:
    void SetUp() override {
        set_workspace_url(s_workspace->origin());
        store_token(s_token);
        // The stash sits under the cache folder, so a path can leave it through .. and still stay
        // inside a temporary folder.
        fs::create_directories(stash);
        write(dir() / "a.txt", ALPHA);
        write(dir() / "photo.png", FIRST_PNG);
        write(dir() / "b.png", SECOND_PNG);
        write(dir() / "picture.dat", FIRST_PNG);
        // A directory, so a path that exists but is not a file can be tested.
        fs::create_directory(dir() / "folder");
        // Empties the request log, so the indexes into requests() count from this test's first
        // request.
        s_workspace->clear();
    }

    fs::path dir() const { return files.path(); }
    std::string at(const std::string& name) const { return (dir() / name).string(); }

    Result<json> attach(std::string_view card, const std::vector<std::string>& paths) {
        // Uses SessionHost's store and shell, so a test's changes to the workspace URL or token
        // apply to the next call.
        return attach_files_to_card(workspace_access(*store, shell), card, paths, stash);
    }

    // "METHOD path" of every request since the test began.
    static std::vector<std::string> request_lines() {
        std::vector<std::string> lines;
        for (const auto& entry : s_workspace->requests()) {
            // Keeps only the method and path of each logged request, so the order can be compared
            // as plain strings.
            lines.push_back(entry["method"].get<std::string>() + " " + entry["path"].get<std::string>());
        }
        return lines;
    }

    static json card_files(const std::string& card) {
        // Reads the card directly from the server with a separate client, outside the code under
        // test, to see what the PATCH left behind.
        auto client = http::Client::create().value();
        http::Request request{
            "GET", s_workspace->origin() + "/v1/cards/" + card, {}, {{"Authorization", "Bearer " + s_token}}, {}};
        return client->send(request)->json()->at("card").at("files");
    }

    testing::TempFolder files;
    testing::TempFolder cache;
    // Declared after cache, so cache's folder exists when this path is built.
    fs::path stash = cache.path() / "pasted";
};

TEST_F(AttachFiles, each_file_is_uploaded_alone_and_the_first_image_becomes_the_cover) {
    // Of the six paths, the missing file and the folder fail before any request, and the other
    // four upload in order.
    const auto outcome =
        attach(CARD, {at("a.txt"), at("missing.pdf"), at("folder"), at("photo.png"), at("b.png"), at("picture.dat")});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->dump(), R"({"attached":["a.txt","photo.png","b.png","picture.dat"],"cover":true,)"
                               R"x("failed":[{"error":"No such file or directory (os error 2)","name":"missing.pdf"},)x"
                               R"({"error":"not a file","name":"folder"}]})");
    const std::string card_path = std::string("/v1/cards/") + CARD;
    // The cover is set right after photo.png, the first image, and not again for b.png. The card
    // is read and patched only once, after all uploads.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{"POST /v1/files/", "POST /v1/files/",
                                                         "POST " + card_path + "/cover-image", "POST /v1/files/",
                                                         "POST /v1/files/", "GET " + card_path, "PATCH " + card_path}));
    const auto logged = s_workspace->requests();
    for (const auto& entry : logged) {
        EXPECT_EQ(entry["authorization"], "Bearer " + s_token);
    }
    EXPECT_EQ(logged[0]["parts"].dump(), json::array({{{"content_type", "text/plain"},
                                                       {"filename", "a.txt"},
                                                       {"name", "file"},
                                                       {"sha256", ALPHA_SHA},
                                                       {"size", 11}}})
                                             .dump());
    EXPECT_EQ(logged[1]["parts"][0]["sha256"], FIRST_SHA);
    EXPECT_EQ(logged[1]["parts"][0]["content_type"], "image/png");
    EXPECT_EQ(logged[2]["parts"], logged[1]["parts"]) << "the cover sends the same form";
    // picture.dat holds the same bytes as photo.png, yet is sent as octet-stream, so its type
    // follows the .dat name and not the content.
    EXPECT_EQ(logged[4]["parts"][0]["content_type"], "application/octet-stream");
    EXPECT_EQ(logged[4]["parts"][0]["sha256"], FIRST_SHA);
    // Index 5 is the GET of the card.
    EXPECT_EQ(logged[5]["body_size"], 0);
    EXPECT_EQ(logged[5]["content_type"], "") << "a GET has no body and no type";
    EXPECT_EQ(logged[6]["content_type"], "application/json");

    // The PATCH names the four uploads in order, and the card holds them now.
    const json patch = json::parse(logged[6]["body"].get<std::string>());
    ASSERT_EQ(patch["files"].size(), 4u);
    // The server's file list equals what the PATCH sent, in the same order.
    EXPECT_EQ(card_files(CARD), patch["files"]);
}

TEST_F(AttachFiles, the_card_keeps_its_files_and_a_path_twice_is_uploaded_twice) {
    // This card starts with one file, which the PATCH must keep in front of the new ones.
    const json before = card_files("crdwelcome00001");
    ASSERT_EQ(before, json::array({"filwelcome00001"}));
    const auto outcome = attach("crdwelcome00001", {at("a.txt"), at("a.txt")});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->dump(), R"({"attached":["a.txt","a.txt"],"cover":false,"failed":[]})");
    const json patch = json::parse(s_workspace->requests().back()["body"].get<std::string>());
    // One old file plus two uploads of the same path, each with its own id.
    ASSERT_EQ(patch["files"].size(), 3u);
    EXPECT_EQ(patch["files"][0], "filwelcome00001");
    EXPECT_NE(patch["files"][1], patch["files"][2]);
    EXPECT_TRUE(fs::exists(at("a.txt"))) << "a file outside the stash stays";
}

TEST_F(AttachFiles, a_failed_cover_is_tried_again_on_the_next_image) {
    // The 500 meets only the first cover request, for photo.png. The expected seven requests show
    // a second cover request for b.png that succeeds; a.txt is not an image and gets none.
    s_workspace->add_fault("POST", "/v1/cards/*", "status", 500, 0, 1);
    auto outcome = attach(CARD, {at("photo.png"), at("a.txt"), at("b.png")});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->at("cover"), true);
    EXPECT_EQ(request_lines().size(), 7u) << "three uploads, two cover requests, the read and the PATCH";

    s_workspace->clear();
    // Every cover request fails now; the uploads still attach, and cover is false instead of the
    // call failing.
    s_workspace->add_fault("POST", "/v1/cards/*", "status", 503);
    outcome = attach(CARD, {at("photo.png"), at("b.png")});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->dump(), R"({"attached":["photo.png","b.png"],"cover":false,"failed":[]})");
}

TEST_F(AttachFiles, upload_failures_are_the_files_own) {
    struct Case {
        const char* what;
        const char* kind;
        int status;
        std::string error;  // exact, or the start when it ends in ": "
    };
    const std::vector<Case> cases = {
        {"413", "status", 413, "upload failed (413 Content Too Large)"},
        {"500", "status", 500, "upload failed (500 Internal Server Error)"},
        {"not JSON", "not_json", 0, "upload response invalid: error decoding response body: "},
        {"cut off", "close", 0, "upload response invalid: error reading response body: "},
        {"no file id", "status", 200, "upload response missing file id"},
    };
    // Each case faults only the first upload, so photo.png fails and a.txt still attaches. The log
    // is cleared between cases.
    for (const auto& c : cases) {
        s_workspace->clear();
        s_workspace->add_fault("POST", "/v1/files/", c.kind, c.status, 0, 1);
        const auto outcome = attach(CARD, {at("photo.png"), at("a.txt")});
        ASSERT_TRUE(outcome) << c.what << ": " << outcome.error();
        EXPECT_EQ(outcome->at("attached"), json::array({"a.txt"})) << c.what;
        EXPECT_EQ(outcome->at("cover"), false) << c.what << ": a failed upload is never a cover";
        ASSERT_EQ(outcome->at("failed").size(), 1u) << c.what;
        EXPECT_EQ(outcome->at("failed")[0]["name"], "photo.png");
        const std::string error = outcome->at("failed")[0]["error"];
        // The text after the colon varies, so only the start is compared.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
        } else {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST_F(AttachFiles, fifty_mebibytes_is_the_largest_upload) {
    const fs::path exact = dir() / "exact.bin";
    const fs::path over = dir() / "over.bin";
    write(exact, "");
    write(over, "");
    // 50 MiB is 50 × 1024 × 1024 = 52428800 bytes, the largest size accepted; over.bin is one byte
    // past it.
    fs::resize_file(exact, 52428800);
    fs::resize_file(over, 52428801);
    const auto outcome = attach(CARD, {over.string(), exact.string()});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->dump(),
              R"({"attached":["exact.bin"],"cover":false,"failed":[{"error":"larger than 50 MB","name":"over.bin"}]})");
    // over.bin is refused before any request, so the first logged upload is exact.bin with all its
    // bytes.
    EXPECT_EQ(s_workspace->requests()[0]["parts"][0]["size"], 52428800);
}

TEST_F(AttachFiles, when_nothing_was_uploaded_the_card_is_left_alone) {
    s_workspace->add_fault("POST", "/v1/files/", "status", 500);
    // a.txt fails on the server. folder/.. is the directory itself and is reported under the name
    // "file".
    auto outcome = attach(CARD, {at("a.txt"), at("folder/..")});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(
        outcome->dump(),
        R"x({"attached":[],"cover":false,"failed":[{"error":"upload failed (500 Internal Server Error)","name":"a.txt"},)x"
        R"({"error":"not a file","name":"file"}]})");
    // With no upload done, there is no card read and no PATCH.
    EXPECT_EQ(request_lines(), std::vector<std::string>{"POST /v1/files/"});

    s_workspace->clear();
    // An empty path list succeeds at once, without a request.
    outcome = attach(CARD, {});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->dump(), R"({"attached":[],"cover":false,"failed":[]})");
    EXPECT_TRUE(s_workspace->requests().empty());
}

TEST_F(AttachFiles, the_card_id_and_the_session_come_first) {
    // An empty id, a slash, a space and a 41-character id are all refused.
    for (const char* card : {"", "crd/1", "crd 1", "0123456789012345678901234567890123456789x"}) {
        EXPECT_EQ(attach(card, {at("a.txt")}).error(), "invalid card") << card;
    }
    set_workspace_url(std::nullopt);
    // The card id is checked even before the workspace setting.
    EXPECT_EQ(attach("crd/1", {}).error(), "invalid card");
    EXPECT_EQ(attach(CARD, {}).error(), "No workspace configured");
    set_workspace_url(s_workspace->origin());
    (void)clear_session_token(*store);
    EXPECT_EQ(attach(CARD, {at("a.txt")}).error(), "Not signed in yet. Open Kestrova and sign in first.");
    EXPECT_TRUE(s_workspace->requests().empty());
}

TEST_F(AttachFiles, a_card_that_cannot_be_read_is_never_patched) {
    struct Case {
        const char* what;
        std::string card;
        const char* kind;  // nullptr: no fault
        int status;
        std::string error;
    };
    // The first two cards are, in the test workspace, missing and another user's, so they fail
    // without an injected fault.
    const std::vector<Case> cases = {
        {"no such card", "crdnosuchcard01", nullptr, 0, "card read failed (404 Not Found)"},
        {"another user's card", "crdprivate00001", nullptr, 0, "card read failed (403 Forbidden)"},
        {"500 with a JSON body", CARD, "status", 500, "card read failed (500 Internal Server Error)"},
        {"not JSON", CARD, "not_json", 0, "card read invalid: error decoding response body: "},
        {"cut off", CARD, "close", 0, "card read invalid: error reading response body: "},
    };
    for (const auto& c : cases) {
        s_workspace->clear();
        if (c.kind) {
            s_workspace->add_fault("GET", "/v1/cards/*", c.kind, c.status);
        }
        const auto outcome = attach(c.card, {at("a.txt")});
        ASSERT_FALSE(outcome) << c.what;
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(outcome.error().starts_with(c.error)) << c.what << ": " << outcome.error();
        } else {
            EXPECT_EQ(outcome.error(), c.error) << c.what;
        }
        const auto lines = request_lines();
        // Exactly the upload and the card read are logged; no PATCH follows a failed read.
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[0], "POST /v1/files/") << c.what << ": the upload stays on the server";
    }
}

TEST_F(AttachFiles, a_refused_patch_fails_the_call) {
    // A refused PATCH fails the whole call, even though the upload went through.
    s_workspace->add_fault("PATCH", "/v1/cards/*", "status", 403);
    EXPECT_EQ(attach(CARD, {at("a.txt")}).error(), "attach failed (403 Forbidden)");
    s_workspace->clear();
    s_workspace->add_fault("PATCH", "/v1/cards/*", "not_json", 0);
    EXPECT_TRUE(attach(CARD, {at("a.txt")})) << "the PATCH reply's body is not read";
}

TEST_F(AttachFiles, uploaded_stash_files_go_and_the_rest_stay) {
    write(stash / "1-pasted-file", ALPHA);
    write(stash / "2-pasted-image.png", FIRST_PNG);
    write(stash / "3-failed.txt", ALPHA);
    fs::create_directories(cache.path() / "Documents");
    write(cache.path() / "Documents" / "report.pdf", ALPHA);
    // The third upload fails.
    s_workspace->add_fault("POST", "/v1/files/", "status", 500, 0, 3);
    // Two stash files that upload, one that fails, and a file reached through stash/.. that lies
    // outside the stash.
    const auto outcome =
        attach(CARD, {(stash / "1-pasted-file").string(), (stash / "2-pasted-image.png").string(),
                      (stash / "3-failed.txt").string(), (stash / ".." / "Documents" / "report.pdf").string()});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->at("attached"), json::array({"1-pasted-file", "2-pasted-image.png", "report.pdf"}));
    EXPECT_FALSE(fs::exists(stash / "1-pasted-file")) << "gone although it was not the cover";
    EXPECT_FALSE(fs::exists(stash / "2-pasted-image.png"));
    EXPECT_TRUE(fs::exists(stash / "3-failed.txt")) << "kept for another try";
    EXPECT_TRUE(fs::exists(cache.path() / "Documents" / "report.pdf")) << "a path through the stash is not the stash's";
}

TEST_F(AttachFiles, names_that_are_not_text_are_made_text) {
    // The byte E9 alone is not valid UTF-8, so the name cannot be sent as it is.
    write(dir() / "caf\xE9.txt", ALPHA);
    const auto outcome = attach(CARD, {at("caf\xE9.txt")});
    ASSERT_TRUE(outcome) << outcome.error();
    // The bad byte becomes U+FFFD, encoded EF BF BD, in both the result and the uploaded file
    // name.
    EXPECT_EQ(outcome->at("attached"), json::array({"caf\xEF\xBF\xBD.txt"}));
    EXPECT_EQ(s_workspace->requests()[0]["parts"][0]["filename"], "caf\xEF\xBF\xBD.txt");
}

TEST_F(AttachFiles, the_palette_attaches_through_the_dispatcher) {
    // The command is invoked from a view named palette, so its window and view are created first.
    ASSERT_TRUE(host.create_window("palette", host::WindowOptions{}));
    host::ViewOptions view;
    view.window = "palette";
    view.url = host::ViewUrl::local("index.html");
    ASSERT_TRUE(host.create_view("palette", view));
    // Routes invocations through the real dispatcher, as the program does.
    host.set_invoke_handler([this](host::InvokeRequest request, host::Responder responder) {
        return invoke_handler(dispatcher_host(host, shell), shell, std::move(request), std::move(responder));
    });
    auto call = host.invoke("palette", "palette_attach_files", {{"cardId", CARD}, {"paths", {at("photo.png")}}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The answer arrives through posted work, which run_posted runs on this thread. Polling stops
    // at an outcome or after 30 seconds.
    while (!call->outcome() && std::chrono::steady_clock::now() < deadline) {
        host.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(call->outcome());
    ASSERT_TRUE(call->outcome()->has_value()) << call->outcome()->error();
    // The page receives JSON text with the same fields as a direct call.
    EXPECT_EQ(call->outcome()->value(), R"({"attached":["photo.png"],"cover":true,"failed":[]})");
}

// ---- against a workspace of the test's own -----------------------------------------------

// Answers the attach requests: uploads through `upload_reply`, the card read with a card
// without files, the PATCH with 200.
class AttachLoopback : public ::testing::Test, public testing::SessionHost {
protected:
    // Points the session at this fixture's own server.
    explicit AttachLoopback() {
        set_workspace_url(server.origin());
        store_token("token");
    }

    // Routes by the request line. Each upload gets upload_body of its 1-based count, so the
    // default ids are f1, f2 and so on; the card read gets an empty file list, and anything else,
    // such as the PATCH, gets {}.
    static testing::CannedReply answer(const std::string& request,
                                       const std::function<std::string(std::size_t)>& upload_body,
                                       std::atomic<std::size_t>& uploads) {
        if (request.starts_with("POST /v1/files/")) {
            return testing::reply(200, "OK", upload_body(++uploads));
        }
        if (request.starts_with("GET /v1/cards/")) {
            return testing::reply(200, "OK", R"({"card":{"files":[]}})");
        }
        return testing::reply(200, "OK", "{}");
    }

    // The byte counts of the uploads the server received.
    std::vector<std::size_t> upload_sizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& request : server.requests()) {
            if (request.starts_with("POST /v1/files/")) {
                // Counts the whole request as received, headers and body, so a large file that was
                // sent would show here.
                sizes.push_back(request.size());
            }
        }
        return sizes;
    }

    // A test may replace this before attaching; the handler calls it afresh for each upload.
    std::function<std::string(std::size_t)> upload_body = [](std::size_t n) {
        return R"({"file":{"id":"f)" + std::to_string(n) + R"("}})";
    };
    // Counts uploads over the fixture's whole life; it is never reset between attach calls.
    std::atomic<std::size_t> uploads{0};
    // Declared after upload_body and uploads, so both exist before the server can answer and are
    // destroyed only after it.
    testing::LoopbackServer server{
        [this](const std::string& request) { return answer(request, upload_body, uploads); }};
    testing::TempFolder files;
};

// What is sent is what was checked: a file that becomes a larger one between the check and
// the upload is never sent past the limit.
TEST_F(AttachLoopback, a_file_swapped_for_a_larger_one_is_never_sent_past_the_limit) {
    write(files.path() / "small.txt", "small");
    write(files.path() / "large.bin", "");
    // One MiB past the limit, far above the 4096-byte bound checked below.
    fs::resize_file(files.path() / "large.bin", UPLOAD_MAX_BYTES + 1024 * 1024);
    const std::string path = (files.path() / "report.txt").string();
    // Until enough uploads went out for the swap to have met the check many times.
    std::size_t attached = 0;
    {
        // The swapper works on report.txt with small.txt and large.bin as its two files, and stops
        // when this scope ends.
        testing::PathSwapper swapper(path, files.path() / "small.txt", files.path() / "large.bin");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Runs until 300 attaches or 20 seconds. Each round sends 20 copies of the path with no
        // stash.
        while (attached < 300 && std::chrono::steady_clock::now() < deadline) {
            const auto outcome = attach_files_to_card(workspace_access(*store, shell), CARD,
                                                      std::vector<std::string>(20, path), std::nullopt);
            ASSERT_TRUE(outcome) << outcome.error();
            for (const auto& failure : outcome->at("failed")) {
                // A copy may fail only for being too large when it was checked.
                ASSERT_EQ(failure["error"], "larger than 50 MB");
            }
            attached += outcome->at("attached").size();
        }
    }
    // At least one copy must have been small when checked, otherwise the swap was never met.
    EXPECT_GT(attached, 0u);
    for (const auto size : upload_sizes()) {
        // A request carrying the large file would be megabytes long, so every upload that went out
        // carried the small one.
        ASSERT_LT(size, 4096u) << "a file past the limit was sent";
    }
}

TEST_F(AttachLoopback, a_fifo_or_device_is_not_a_file) {
    ASSERT_EQ(::mkfifo((files.path() / "pipe.txt").c_str(), 0600), 0);
    // /dev/zero is reached through a symlink; following the link still leads to a device, which is
    // refused.
    fs::create_symlink("/dev/zero", files.path() / "zero.bin");
    const auto outcome = attach_files_to_card(
        workspace_access(*store, shell), CARD,
        {(files.path() / "pipe.txt").string(), (files.path() / "zero.bin").string()}, std::nullopt);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->dump(), R"({"attached":[],"cover":false,"failed":[{"error":"not a file","name":"pipe.txt"},)"
                               R"({"error":"not a file","name":"zero.bin"}]})");
}

// One file's failure quotes the server's reply; the attach that succeeded for the other file
// must still reach the page as a result, not as an error about the quoted bytes.
TEST_F(AttachLoopback, a_reply_that_is_not_text_still_gives_a_result) {
    // The first upload's id holds the byte FF, which is not valid UTF-8.
    upload_body = [](std::size_t n) {
        return n == 1 ? std::string("{\"file\":{\"id\":\"f\xFF\"}}") : R"({"file":{"id":"f2"}})";
    };
    write(files.path() / "a.txt", "a");
    write(files.path() / "b.txt", "b");
    ASSERT_TRUE(host.create_window("palette", host::WindowOptions{}));
    host::ViewOptions view;
    view.window = "palette";
    view.url = host::ViewUrl::local("index.html");
    ASSERT_TRUE(host.create_view("palette", view));
    host.set_invoke_handler([this](host::InvokeRequest request, host::Responder responder) {
        return invoke_handler(dispatcher_host(host, shell), shell, std::move(request), std::move(responder));
    });
    auto call = host.invoke(
        "palette", "palette_attach_files",
        {{"cardId", CARD}, {"paths", {(files.path() / "a.txt").string(), (files.path() / "b.txt").string()}}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!call->outcome() && std::chrono::steady_clock::now() < deadline) {
        host.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(call->outcome());
    ASSERT_TRUE(call->outcome()->has_value()) << call->outcome()->error();
    const json result = json::parse(call->outcome()->value());
    // a.txt got the bad reply and failed; b.txt still attached.
    EXPECT_EQ(result["attached"], json::array({"b.txt"}));
    ASSERT_EQ(result["failed"].size(), 1u);
    const std::string error = result["failed"][0]["error"];
    EXPECT_TRUE(error.starts_with("upload response invalid: error decoding response body: ")) << error;
    // The quoted byte comes back as U+FFFD, so the result stays valid text for the page.
    EXPECT_NE(error.find("\xEF\xBF\xBD"), std::string::npos) << error;
}

}  // namespace
}  // namespace kestrova
