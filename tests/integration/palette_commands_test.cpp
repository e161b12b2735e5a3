// The palette's workspace commands against the test workspace: the requests it logged (query
// pairs in order, the Authorization form, JSON bodies), the results with their key order, and
// the texts for every way a request can fail. Windows are the in-memory host's.

#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/desktop/palette_window.h"
#include "src/palette/boards.h"
#include "src/palette/create_card.h"
#include "src/palette/inbox_capture.h"
#include "src/palette/search.h"
#include "src/palette/workspace_client.h"
#include "tests/integration/loopback_server.h"
#include "tests/integration/workspace_suite.h"
#include "tests/unit/session_fixture.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

using nlohmann::json;
using testing::TestWorkspace;

// The demo workspace's boards as the palette lists them.
constexpr const char* DEMO_BOARDS =
    R"([{"icon":"Rocket","id":"brdlaunch000001","name":"Launch","parent":"Clients / Acme"},)"
    R"({"icon":"Coffee","id":"brdpersonal0001","name":"Personal","parent":""},)"
    R"({"icon":"Flag","id":"brdroadmap00001","name":"Roadmap","parent":"Clients"}])";
// The form-encoded folder listing query, with commas as "%2C"; later pages add "&page=N" after it,
// as the many-boards test expects.
constexpr const char* FOLDERS_QUERY = "perPage=300&fields=id%2Cname%2Cparent";
// Boards come 500 to a page, sorted by name, and the filter `kind != "inbox"` keeps inbox boards
// out of the listing, which is why an inbox hit is never placed.
constexpr const char* BOARDS_QUERY =
    "perPage=500&sort=name&fields=id%2Cname%2Cicon%2Cparent&filter=kind+%21%3D+%22inbox%22";

// A command's written result read back, or its error.
Result<json> parsed(const Result<kestrova::json::Text>& result) {
    // A failed command's error text passes through unchanged, so tests compare the palette's own
    // message.
    if (!result) {
        return result.failure();
    }
    // A success is parsed back from the command's written text, so dump() can be compared against
    // the expected JSON.
    return json::parse(result->text);
}

// Appends piece `times` times; repeat("%E2%82%AC", 100) is 900 characters and a count of 0 gives
// "".
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Each test starts from a cleared request log, the test workspace's origin as the configured
// workspace URL and the suite's token in the store, so a test that changes these changes them only
// for itself.
class PaletteCommands : public testing::WorkspaceSuite, public testing::SessionHost {
protected:
    void SetUp() override {
        // Empties the workspace's request log, which request_lines and the emptiness checks read.
        s_workspace->clear();
        set_workspace_url(s_workspace->origin());
        store_token(s_token);
    }

    // The requests logged since the test began, each as "METHOD path?query".
    static std::vector<std::string> request_lines() {
        // Builds "METHOD path" and adds "?query" only when a query was logged, for example "GET
        // /v1/search?q=launch&types=cards%2Cboards%2Cnotes&per_page=6".
        std::vector<std::string> lines;
        for (const auto& entry : s_workspace->requests()) {
            std::string line = entry["method"].get<std::string>() + " " + entry["path"].get<std::string>();
            if (!entry["query"].get<std::string>().empty()) {
                line += "?" + entry["query"].get<std::string>();
            }
            lines.push_back(line);
        }
        return lines;
    }

    // An accepted draft ("" for `error`), or one refused with `error` before anything was sent.
    static void expect_checked(const char* what, const Result<json>& result, const std::string& error) {
        // An empty expected error means the draft must be accepted; a failure shows its text.
        if (error.empty()) {
            EXPECT_TRUE(result) << what << ": " << result.error();
            return;
        }
        // "ok" stands for a success, so a draft that should have been refused shows a readable
        // mismatch, and the empty log proves the refusal came before any request.
        EXPECT_EQ(result ? "ok" : result.error(), error) << what;
        EXPECT_TRUE(s_workspace->requests().empty()) << what;
    }

    void use_timeout(std::chrono::milliseconds timeout) {
        // Replaces the shell's shared client, so every later command in the test runs under this
        // time-out.
        app_state(shell).http_client = http::Client::create(http::ClientOptions{timeout}).value();
    }
};

// The failures every request can meet, with the texts a step gives for them.
struct Fault {
    // The label printed on a failed check.
    const char* what;
    // The fault kind handed to add_fault: "status" answers with the status below, "not_json",
    // "empty" and "close" spoil the body.
    const char* kind;
    // The status the fault answers with, 0 where the kind alone decides the reply.
    int status;
    std::string error;  // exact, or the start when it ends in ": "
};

// Each request step has two texts: status_step followed by the status and its reason in
// parentheses, as in "search failed (404 Not Found)", and invalid_step followed by the client's
// body error. An unregistered 599 reads "<unknown status code>". A 502 proxy page counts as a
// status failure even though its body is not JSON.
std::vector<Fault> faults_for(const std::string& status_step, const std::string& invalid_step) {
    return {
        {"500", "status", 500, status_step + " (500 Internal Server Error)"},
        {"404", "status", 404, status_step + " (404 Not Found)"},
        {"unregistered status", "status", 599, status_step + " (599 <unknown status code>)"},
        {"proxy page", "not_json", 502, status_step + " (502 Bad Gateway)"},
        {"200 not JSON", "not_json", 0, invalid_step + ": error decoding response body: "},
        {"200 empty", "empty", 0, invalid_step + ": error decoding response body: "},
        {"cut off mid-body", "close", 0, invalid_step + ": error reading response body: "},
    };
}

void expect_fault_text(const std::string& got, const Fault& fault) {
    // A prefix match leaves the client's detail after ": " free, such as the parser's position.
    if (fault.error.ends_with(": ")) {
        EXPECT_TRUE(got.starts_with(fault.error)) << fault.what << ": " << got;
    } else {
        EXPECT_EQ(got, fault.error) << fault.what;
    }
}

// ---- boards and lists -----------------------------------------------------------------------

TEST_F(PaletteCommands, boards_come_with_their_folder_paths_from_two_requests) {
    // Two requests, folders first, then boards; each board's parent is its folder path from the
    // top joined with " / ", as in "Clients / Acme".
    const auto boards = parsed(palette_boards(*store, shell));
    ASSERT_TRUE(boards) << boards.error();
    EXPECT_EQ(boards->dump(), DEMO_BOARDS);
    EXPECT_EQ(request_lines(),
              (std::vector<std::string>{"GET /api/collections/folders/records?" + std::string(FOLDERS_QUERY),
                                        "GET /api/collections/boards/records?" + std::string(BOARDS_QUERY)}));
    for (const auto& entry : s_workspace->requests()) {
        // The record API gets the bare token with no "Bearer " prefix, unlike the /v1 endpoints
        // the search test checks.
        EXPECT_EQ(entry["authorization"], s_token) << "the bare token for the record API";
    }
}

TEST_F(PaletteCommands, a_failing_folders_request_only_costs_the_paths) {
    // Every folders failure, whether a status, a bad body or a cut-off reply, still yields all
    // three boards, only with empty paths.
    for (const auto& fault : faults_for("folders request failed", "folders response invalid")) {
        s_workspace->clear();
        s_workspace->add_fault("GET", "/api/collections/folders/records", fault.kind, fault.status);
        const auto boards = parsed(palette_boards(*store, shell));
        ASSERT_TRUE(boards) << fault.what << ": " << boards.error();
        EXPECT_EQ(boards->dump(), R"([{"icon":"Rocket","id":"brdlaunch000001","name":"Launch","parent":""},)"
                                  R"({"icon":"Coffee","id":"brdpersonal0001","name":"Personal","parent":""},)"
                                  R"({"icon":"Flag","id":"brdroadmap00001","name":"Roadmap","parent":""}])")
            << fault.what;
    }
}

TEST_F(PaletteCommands, a_failing_boards_request_is_the_listings_error) {
    // Without the boards listing there is nothing to show, so its failure becomes the command's
    // error with the texts from faults_for.
    for (const auto& fault : faults_for("boards request failed", "boards response invalid")) {
        s_workspace->clear();
        s_workspace->add_fault("GET", "/api/collections/boards/records", fault.kind, fault.status);
        const auto boards = parsed(palette_boards(*store, shell));
        ASSERT_FALSE(boards) << fault.what;
        expect_fault_text(boards.error(), fault);
    }
}

TEST_F(PaletteCommands, session_texts_come_before_any_request) {
    // With no workspace URL, every command gives the same text before it checks the session.
    set_workspace_url(std::nullopt);
    EXPECT_EQ(parsed(palette_boards(*store, shell)).error(), "No workspace configured");
    EXPECT_EQ(parsed(palette_lists(*store, shell, "brdlaunch000001")).error(), "No workspace configured");
    EXPECT_EQ(parsed(palette_search(*store, shell, "launch")).error(), "No workspace configured");
    // A card draft is title, description, board id, list id, in that order.
    EXPECT_EQ(palette_create_card(*store, shell, {"Task", "", "brdlaunch000001", "lstlaunchtodo01"}).error(),
              "No workspace configured");
    // An inbox draft is title, description and links.
    EXPECT_EQ(palette_capture_inbox(*store, shell, {"Idea", "", {}}).error(), "No workspace configured");

    set_workspace_url(s_workspace->origin());
    (void)store->remove(TOKEN_SERVICE, TOKEN_ACCOUNT);
    const std::string signed_out = "Not signed in yet. Open Kestrova and sign in first.";
    EXPECT_EQ(parsed(palette_boards(*store, shell)).error(), signed_out);
    EXPECT_EQ(parsed(palette_search(*store, shell, "launch")).error(), signed_out);
    EXPECT_EQ(palette_create_card(*store, shell, {"Task", "", "brdlaunch000001", "lstlaunchtodo01"}).error(),
              signed_out);
    EXPECT_EQ(palette_capture_inbox(*store, shell, {"Idea", "", {}}).error(), signed_out);
    // Neither half of the test may have reached the workspace.
    EXPECT_TRUE(s_workspace->requests().empty()) << s_workspace->requests().dump();
}

TEST_F(PaletteCommands, lists_of_a_board_in_their_order) {
    // Lists come in the order the query asks for, sorted by index, and carry category and color as
    // well as id and name.
    const auto lists = parsed(palette_lists(*store, shell, "brdlaunch000001"));
    ASSERT_TRUE(lists) << lists.error();
    EXPECT_EQ(lists->dump(), R"([{"category":"todo","color":"slate","id":"lstlaunchtodo01","name":"To do"},)"
                             R"({"category":"in_progress","color":"amber","id":"lstlaunchdoing1","name":"Doing"},)"
                             R"({"category":"done","color":"green","id":"lstlaunchdone01","name":"Done"}])");
    // The board id goes into the filter as board="<id>", form-encoded, with "=" as "%3D" and the
    // quotes as "%22".
    EXPECT_EQ(request_lines(),
              std::vector<std::string>{"GET /api/collections/lists/records?perPage=100&sort=index&"
                                       "fields=id%2Cname%2Ccategory%2Ccolor&filter=board%3D%22brdlaunch000001%22"});

    // Unlike the folders, a failing lists request is the command's error.
    for (const auto& fault : faults_for("lists request failed", "lists response invalid")) {
        s_workspace->clear();
        s_workspace->add_fault("GET", "/api/collections/lists/records", fault.kind, fault.status);
        const auto failed = parsed(palette_lists(*store, shell, "brdlaunch000001"));
        ASSERT_FALSE(failed) << fault.what;
        expect_fault_text(failed.error(), fault);
    }
}

TEST_F(PaletteCommands, a_board_id_that_is_no_record_id_sends_nothing) {
    // An empty id, a blank, a quote, a slash and non-ASCII bytes are each refused, so no id can
    // break out of the quoted filter value.
    for (const std::string id : {"", "brd launch", "brd\"", "brdlaunch000001/x", "caf\xC3\xA9"}) {
        EXPECT_EQ(parsed(palette_lists(*store, shell, id)).error(), "invalid board id") << id;
    }
    EXPECT_TRUE(s_workspace->requests().empty());
}

// ---- more boards than one page holds ---------------------------------------------------------

class ManyBoards : public PaletteCommands {
protected:
    // Seeds the extra data once for the whole suite and signs in its user, so each test only needs
    // to store that token.
    static void SetUpTestSuite() {
        PaletteCommands::SetUpTestSuite();
        s_workspace->seed_many();
        s_many_token = s_workspace->sign_in(TestWorkspace::MANY_EMAIL);
    }
    void SetUp() override {
        // The base SetUp stores the default token first; this one then overwrites it with the
        // many-boards user's token.
        PaletteCommands::SetUp();
        store_token(s_many_token);
    }
    static inline std::string s_many_token;
};

// 600 boards at 500 a page take two board requests; the 350 folders at 300 a page take two folder
// requests.
TEST_F(ManyBoards, every_page_of_folders_and_boards_is_read) {
    const auto boards = parsed(palette_boards(*store, shell));
    ASSERT_TRUE(boards) << boards.error();
    // Sorted by name, so board n is at index n-1.
    ASSERT_EQ(boards->size(), 600u);
    // Board n sits in folder n; the last folder sits in the first, across the page boundary.
    for (int n = 1; n <= 600; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Many board %03d", n);
        const json& board = boards->at(static_cast<std::size_t>(n - 1));
        ASSERT_EQ(board["name"], name);
        char folder[32];
        std::snprintf(folder, sizeof folder, "Many folder %03d", n);
        const std::string path = board["parent"];
        // Only boards 1 to 350 have a folder; the rest have an empty path.
        if (n > 350) {
            EXPECT_EQ(path, "") << name;
        } else {
            EXPECT_TRUE(path.ends_with(folder)) << name << ": " << path;
        }
    }
    // Folder 350 came on page 2 and its parent, folder 001, on page 1, so paths are built only
    // after every page is read.
    EXPECT_EQ(boards->at(349)["parent"], "Many folder 001 / Many folder 350");
    EXPECT_EQ(request_lines(), (std::vector<std::string>{
                                   "GET /api/collections/folders/records?" + std::string(FOLDERS_QUERY),
                                   "GET /api/collections/folders/records?" + std::string(FOLDERS_QUERY) + "&page=2",
                                   "GET /api/collections/boards/records?" + std::string(BOARDS_QUERY),
                                   "GET /api/collections/boards/records?" + std::string(BOARDS_QUERY) + "&page=2"}));
}

// The hit's board sorts last and arrives only on page 2 of the boards listing; its crumb "Many
// board 600" needs that page.
TEST_F(ManyBoards, a_hit_on_a_board_past_the_first_page_is_kept) {
    const auto results = parsed(palette_search(*store, shell, "Paging needle"));
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ(
        results->at("cards").dump(),
        R"([{"board":"brdmany00000600","crumb":"Many board 600","id":"crdmanyneedle01","title":"Paging needle"}])");
}

TEST_F(ManyBoards, a_failing_later_page_keeps_the_boards_that_arrived) {
    // With page 2 of the boards failing with 503, the listing still succeeds with the 500 boards
    // from page 1.
    s_workspace->add_fault("GET", "/api/collections/boards/records", "status", 503, 0, 2);
    const auto boards = parsed(palette_boards(*store, shell));
    ASSERT_TRUE(boards) << boards.error();
    ASSERT_EQ(boards->size(), 500u);
    EXPECT_EQ(boards->at(349)["parent"], "Many folder 001 / Many folder 350");
    // A search places what it can, and keeps the hit whose board the listing did not reach.
    s_workspace->add_fault("GET", "/api/collections/boards/records", "status", 503, 0, 2);
    const auto results = parsed(palette_search(*store, shell, "Paging needle"));
    ASSERT_TRUE(results) << results.error();
    // The hit's board was on the failed page, so its crumb is empty, yet the hit is kept rather
    // than dropped as unlisted.
    EXPECT_EQ(results->at("cards").dump(),
              R"([{"board":"brdmany00000600","crumb":"","id":"crdmanyneedle01","title":"Paging needle"}])");
}

// A server that claims endless pages costs what one large, slow reply costs: all pages of a
// listing share one request's time-out and one reply's size, and a page that brings nothing
// new ends the listing.
TEST_F(PaletteCommands, paging_stops_at_a_page_with_nothing_new) {
    // Every page claims 1000 pages and repeats the same id "b", so page 2 brings nothing new.
    testing::LoopbackServer endless([](const std::string&) {
        return testing::reply(
            200, "OK", R"({"page":1,"totalPages":1000,"items":[{"id":"b","name":"Same"},{"id":"b","name":"Again"}]})");
    });
    set_workspace_url(endless.origin());
    const auto boards = parsed(palette_boards(*store, shell));
    ASSERT_TRUE(boards) << boards.error();
    // The second item shares the id "b" and is dropped, so "Again" never appears; a missing icon
    // becomes "".
    EXPECT_EQ(boards->dump(), R"([{"icon":"","id":"b","name":"Same","parent":""}])");
    // Page 1 and page 2 for folders, then the same for boards: the repeat on page 2 stops each
    // listing.
    EXPECT_EQ(endless.requests().size(), 4u) << "two pages of folders, two of boards";
}

// The page a listing request asks for: its "page" pair, "1" without one.
std::string asked_page(const std::string& request) {
    // The search is case-sensitive, so "perPage=" does not match. The value runs to the blank
    // before "HTTP/1.1": "GET /x?perPage=500&page=3 HTTP/1.1" gives "3".
    const auto at = request.find("page=");
    return at == std::string::npos ? "1" : request.substr(at + 5, request.find(' ', at) - at - 5);
}

// Each page after the first brings one new board: only the budget ends the listing.
std::string page_of_new_board(const std::string& request, std::size_t padding, int total_pages = 1000) {
    // Page 3 brings {"id":"b3","name":"Board 3"}; padding inflates the body without adding items,
    // and total_pages is the count the page claims.
    const std::string page = asked_page(request);
    return R"({"totalPages":)" + std::to_string(total_pages) + R"(,"pad":")" + std::string(padding, ' ') +
           R"(","items":[{"id":"b)" + page + R"(","name":"Board )" + page + R"("}]})";
}

// Folder requests are told apart by their request line, for responders that treat them
// differently.
bool is_folders_request(const std::string& request) {
    return request.starts_with("GET /api/collections/folders/records");
}

// The pages of the boards listing a server was asked for, in order.
std::vector<std::string> board_pages_asked(const testing::LoopbackServer& server) {
    // The page numbers of the boards requests in order, for example {"1","2"}.
    std::vector<std::string> pages;
    for (const auto& request : server.requests()) {
        if (request.starts_with("GET /api/collections/boards/records")) {
            pages.push_back(asked_page(request));
        }
    }
    return pages;
}

TEST_F(PaletteCommands, all_pages_of_a_listing_share_one_time_out) {
    // 1500 ms at 250 ms a reply lets 6 replies through per listing, plus the one that runs out of
    // time, so at most 7 for folders and 7 for boards make 14.
    use_timeout(std::chrono::milliseconds(1500));
    testing::LoopbackServer slow([](const std::string& request) {
        auto answer = testing::reply(200, "OK", page_of_new_board(request, 0));
        answer.delay = std::chrono::milliseconds(250);
        return answer;
    });
    set_workspace_url(slow.origin());
    const auto boards = parsed(palette_boards(*store, shell));
    ASSERT_TRUE(boards) << boards.error();
    // Whatever the time-out cut off, the first page's board is there.
    EXPECT_GE(boards->size(), 1u);
    EXPECT_EQ(boards->at(0)["name"], "Board 1");
    // 1.5 s of 250 ms replies, for folders and again for boards.
    EXPECT_LE(slow.requests().size(), 14u);
}

TEST_F(PaletteCommands, all_pages_of_a_listing_share_one_reply_size) {
    testing::LoopbackServer large([](const std::string& request) {
        // Each page is padded to about 5 MiB, so the 32 MiB reply budget, shared by all pages of a
        // listing, runs out on the seventh page.
        return testing::reply(200, "OK", page_of_new_board(request, 5 * 1024 * 1024));
    });
    set_workspace_url(large.origin());
    const auto boards = parsed(palette_boards(*store, shell));
    ASSERT_TRUE(boards) << boards.error();
    // Six pages of 5 MiB fit in 32 MiB; the seventh breaks off and is dropped.
    EXPECT_EQ(boards->size(), 6u);
    // Seven requests for folders and seven for boards, the seventh of each cut off.
    EXPECT_EQ(large.requests().size(), 14u);
}

// Each page takes most of the budget, so a second page that got the whole time-out again
// would double the listing's time.
TEST_F(PaletteCommands, a_later_page_gets_only_what_is_left_of_the_time_out) {
    // Page 1 takes 1000 ms of the 1200 ms budget, leaving 200 ms for page 2, which needs 1000 ms
    // and is cut off. A page 2 given the full budget again would push the total near 2000 ms, past
    // the 1700 ms bound below.
    const std::chrono::milliseconds budget(1200);
    const std::chrono::milliseconds page_time(1000);
    use_timeout(budget);
    testing::LoopbackServer slow([&](const std::string& request) {
        // The folders fail at once, so the time is the boards listing's alone.
        if (is_folders_request(request)) {
            // An immediate 500 leaves the paths empty without spending any of the time.
            return testing::reply(500, "Internal Server Error", "{}");
        }
        auto answer = testing::reply(200, "OK", page_of_new_board(request, 0));
        answer.delay = page_time;
        return answer;
    });
    set_workspace_url(slow.origin());
    const auto started = std::chrono::steady_clock::now();
    const auto boards = parsed(palette_boards(*store, shell));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(boards) << boards.error();
    EXPECT_EQ(boards->dump(), R"([{"icon":"","id":"b1","name":"Board 1","parent":""}])") << "page 2 was cut off";
    // budget + page_time / 2 is 1700 ms.
    EXPECT_LT(took, budget + page_time / 2);
}

// Only the first page's `totalPages` counts, and never past the page limit.
TEST_F(PaletteCommands, board_pages_follow_the_first_page_count_up_to_the_limit) {
    // pages is both the board count and the number of board pages asked, since each page brings
    // one new board.
    struct Case {
        const char* what;
        int first_total;  // `totalPages` on page 1
        int later_total;  // on every later page
        std::size_t pages;
    };
    // Endless pages stop at LISTING_MAX_PAGES; a first page that says 2 stops at 2, even when
    // later pages claim 1000.
    const Case cases[] = {
        {"endless pages", 1000, 1000, LISTING_MAX_PAGES},
        {"a later page raises the count", 2, 1000, 2},
    };
    for (const auto& c : cases) {
        // c is captured by reference; the server is destroyed at the end of each loop pass, before
        // c changes.
        testing::LoopbackServer endless([&c](const std::string& request) {
            return testing::reply(
                200, "OK", page_of_new_board(request, 0, asked_page(request) == "1" ? c.first_total : c.later_total));
        });
        set_workspace_url(endless.origin());
        const auto boards = parsed(palette_boards(*store, shell));
        ASSERT_TRUE(boards) << c.what << ": " << boards.error();
        EXPECT_EQ(boards->size(), c.pages) << c.what;
        std::vector<std::string> expected;
        for (std::size_t page = 1; page <= c.pages; ++page) {
            expected.push_back(std::to_string(page));
        }
        EXPECT_EQ(board_pages_asked(endless), expected) << c.what;
    }
}

// ---- search ----------------------------------------------------------------------------------

TEST_F(PaletteCommands, search_places_hits_and_drops_the_gone_and_the_unlisted) {
    // The query is trimmed to "launch". The search goes first; the folders and boards listings
    // follow to place its hits and to drop those not on a listed board.
    const auto results = parsed(palette_search(*store, shell, "  launch \n"));
    ASSERT_TRUE(results) << results.error();
    // The deleted and the archived card and note are dropped; the inbox card is not on a
    // listed board.
    EXPECT_EQ(
        results->dump(),
        R"({"boards":[{"board":null,"crumb":"Clients / Acme","icon":"Rocket","id":"brdlaunch000001","title":"Launch"}],)"
        R"("cards":[{"board":"brdlaunch000001","crumb":"Clients / Acme / Launch","id":"crdlaunch000001","title":"Plan the launch party"}],)"
        R"("notes":[{"board":"brdlaunch000001","crumb":"Clients / Acme / Launch","id":"notlaunch000001","title":"Launch checklist"}]})");
    EXPECT_EQ(request_lines(),
              (std::vector<std::string>{"GET /v1/search?q=launch&types=cards%2Cboards%2Cnotes&per_page=6",
                                        "GET /api/collections/folders/records?" + std::string(FOLDERS_QUERY),
                                        "GET /api/collections/boards/records?" + std::string(BOARDS_QUERY)}));
    const auto logged = s_workspace->requests();
    // The /v1 search takes "Bearer " before the token, and the record API listing takes the bare
    // token.
    EXPECT_EQ(logged[0]["authorization"], "Bearer " + s_token);
    EXPECT_EQ(logged[1]["authorization"], s_token);
}

TEST_F(PaletteCommands, search_of_the_inbox_keeps_its_board_hit_unplaced) {
    const auto results = parsed(palette_search(*store, shell, "inbox"));
    ASSERT_TRUE(results) << results.error();
    // The inbox is kept out of the listing, so its board hit stays, with null board and an empty
    // crumb and icon.
    EXPECT_EQ(
        results->dump(),
        R"({"boards":[{"board":null,"crumb":"","icon":"","id":"brdinbox0000001","title":"Inbox"}],"cards":[],"notes":[]})");
}

// With the boards listing failing, nothing is dropped as unlisted, and the hits carry no crumb or
// icon keys at all, where an answered listing that omits a board gives them as "".
TEST_F(PaletteCommands, search_without_the_boards_listing_keeps_every_hit_unplaced) {
    s_workspace->add_fault("GET", "/api/collections/boards/records", "status", 500);
    const auto results = parsed(palette_search(*store, shell, "inbox"));
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ(
        results->dump(),
        R"({"boards":[{"board":null,"id":"brdinbox0000001","title":"Inbox"}],)"
        R"("cards":[{"board":"brdinbox0000001","id":"crdinbox0000001","title":"Launch idea from the inbox"}],"notes":[]})");
}

// A workspace whose only board is the inbox: the boards listing is empty.
class InboxOnly : public PaletteCommands {
protected:
    static void SetUpTestSuite() {
        PaletteCommands::SetUpTestSuite();
        // Seeds a user whose only board is the inbox, so the boards listing answers with no items.
        s_workspace->seed_inbox_only();
        s_inbox_only_token = s_workspace->sign_in(TestWorkspace::INBOX_ONLY_EMAIL);
    }
    void SetUp() override {
        PaletteCommands::SetUp();
        store_token(s_inbox_only_token);
    }
    static inline std::string s_inbox_only_token;
};

TEST_F(InboxOnly, search_with_an_empty_listing_removes_no_hit_and_places_none) {
    const auto results = palette_search(*store, shell, "only");
    ASSERT_TRUE(results) << results.error();
    // The command's text is compared as written, not parsed back, so its key order is checked as
    // well.
    EXPECT_EQ(results->text,
              R"({"boards":[{"board":null,"crumb":"","icon":"","id":"brdinboxonly001","title":"Only inbox"}],)"
              R"("cards":[{"board":"brdinboxonly001","crumb":"","id":"crdinboxonly001","title":"Only idea"}],)"
              R"("notes":[{"board":"brdinboxonly001","crumb":"","id":"notinboxonly001","title":"Only note"}]})");
    // The search and both listings went out, and the empty listing dropped none of the hits.
    EXPECT_EQ(request_lines().size(), 3u) << "the listing was asked for and answered empty";
}

TEST_F(PaletteCommands, search_query_is_trimmed_checked_and_form_encoded) {
    const std::string three_bytes = "\xE2\x82\xAC";  // the euro sign
    struct Case {
        const char* what;
        std::string query;
        std::string sent;  // the logged query string, or "" for none sent
        std::string error;
    };
    // Length counts bytes after trimming: 100 three-byte characters make 300 bytes and pass, while
    // the same with an "a" after them is 301 and fails. The blanks-only case includes U+00A0,
    // which is trimmed too. Kept characters are form-encoded, "&" as "%26".
    const std::vector<Case> cases = {
        {"blanks only", " \t\u00a0 ", "", "query must be 1-300 characters"},
        {"empty", "", "", "query must be 1-300 characters"},
        {"301 bytes", repeat("a", 301), "", "query must be 1-300 characters"},
        {"301 bytes after trimming", " " + repeat(three_bytes, 100) + "a ", "", "query must be 1-300 characters"},
        {"300 bytes of three-byte characters", repeat(three_bytes, 100),
         "q=" + repeat("%E2%82%AC", 100) + "&types=cards%2Cboards%2Cnotes&per_page=6", ""},
        {"quotes, equals and commas", " a \"b\"=c,d&e ",
         "q=a+%22b%22%3Dc%2Cd%26e&types=cards%2Cboards%2Cnotes&per_page=6", ""},
    };
    for (const auto& c : cases) {
        s_workspace->clear();
        const auto results = parsed(palette_search(*store, shell, c.query));
        if (c.error.empty()) {
            EXPECT_TRUE(results) << c.what << ": " << results.error();
        } else {
            EXPECT_EQ(results ? "ok" : results.error(), c.error) << c.what;
        }
        const auto logged = s_workspace->requests();
        if (c.sent.empty()) {
            EXPECT_TRUE(logged.empty()) << c.what;
        } else {
            ASSERT_FALSE(logged.empty()) << c.what;
            // The search is the first logged request; its query is compared as the server received
            // it.
            EXPECT_EQ(logged[0]["query"], c.sent) << c.what;
        }
    }
}

TEST_F(PaletteCommands, search_failure_texts) {
    for (const auto& fault : faults_for("search failed", "search response invalid")) {
        s_workspace->clear();
        s_workspace->add_fault("GET", "/v1/search", fault.kind, fault.status);
        const auto results = parsed(palette_search(*store, shell, "launch"));
        ASSERT_FALSE(results) << fault.what;
        expect_fault_text(results.error(), fault);
        // A failed search stops the command, so neither listing is requested.
        EXPECT_EQ(s_workspace->requests().size(), 1u) << fault.what << ": nothing after a failed search";
    }
    s_workspace->clear();
    use_timeout(std::chrono::milliseconds(800));
    // A "slow" fault delays the reply by 5000 ms, past the 800 ms time-out, so the failure is a
    // third kind of text, "request failed" followed by the client's sending error.
    s_workspace->add_fault("GET", "/v1/search", "slow", 0, 5000);
    const auto results = parsed(palette_search(*store, shell, "launch"));
    ASSERT_FALSE(results);
    EXPECT_TRUE(results.error().starts_with("search request failed: error sending request: ")) << results.error();
}

// ---- card creation ---------------------------------------------------------------------------

class CardCreation : public PaletteCommands {
protected:
    void SetUp() override {
        PaletteCommands::SetUp();
        // Settings are written under the test's temporary folder through config_dir, and
        // m_config_unavailable makes that lookup fail.
        shell.config_store.set(std::make_shared<ConfigStore>([this] { return config_dir(); }, host));
    }

    // Fails with "unknown path" when a test sets m_config_unavailable, so saving the settings
    // fails.
    Result<std::filesystem::path> config_dir() const {
        if (m_config_unavailable) {
            return make_error("unknown path");
        }
        return m_folder.path();
    }

    // The settings file as saved on disk, "" when none was written.
    std::string saved_config() const {
        std::ifstream in(m_folder.path() / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Parses the JSON body of the logged request at that index; at() throws when there are fewer
    // requests.
    json logged_body(std::size_t index) const {
        return json::parse(s_workspace->requests().at(index)["body"].get<std::string>());
    }

    testing::TempFolder m_folder;
    bool m_config_unavailable = false;
};

TEST_F(CardCreation, a_card_goes_one_step_above_the_top_of_its_list_and_the_place_is_remembered) {
    // Title and description are trimmed before sending.
    const auto created = palette_create_card(
        *store, shell, {"  Book the venue \n", " Call them first. ", "brdlaunch000001", "lstlaunchtodo01"});
    ASSERT_TRUE(created) << created.error();
    const auto logged = s_workspace->requests();
    ASSERT_EQ(logged.size(), 2u) << logged.dump();
    EXPECT_EQ(logged[0]["method"], "GET");
    EXPECT_EQ(logged[0]["path"], "/api/collections/cards/records");
    // Asks only for the highest position in the list, one record sorted by descending position.
    EXPECT_EQ(logged[0]["query"], "perPage=1&sort=-position&fields=position&filter=list%3D%22lstlaunchtodo01%22");
    EXPECT_EQ(logged[1]["method"], "POST");
    EXPECT_EQ(logged[1]["path"], "/api/collections/cards/records");
    EXPECT_EQ(logged[1]["content_type"], "application/json");
    // The list's top is at 2500, so the card goes one step of 1000 above it, 3500.0, with the
    // body's keys in alphabetical order.
    EXPECT_EQ(
        logged[1]["body"],
        R"({"board":"brdlaunch000001","description":"Call them first.","list":"lstlaunchtodo01","position":3500.0,"title":"Book the venue"})");
    for (const auto& entry : logged) {
        EXPECT_EQ(entry["authorization"], s_token);
    }
    // The result holds only the board and the new card's id.
    EXPECT_TRUE(created->dump().starts_with(R"({"board":"brdlaunch000001","id":")")) << created->dump();
    ASSERT_EQ(created->size(), 2u);
    EXPECT_TRUE(is_record_id(created->at("id").get<std::string>())) << created->dump();

    const ShellConfig config = app_state(shell).config.get();
    EXPECT_EQ(config.last_board, "brdlaunch000001");
    EXPECT_EQ(config.last_list, "lstlaunchtodo01");
    EXPECT_NE(saved_config().find(R"("last_list": "lstlaunchtodo01")"), std::string::npos) << saved_config();
    ASSERT_EQ(events("desktop://config").size(), 1u);

    // The new card is the list's top now.
    s_workspace->clear();
    ASSERT_TRUE(palette_create_card(*store, shell, {"Second", "", "brdlaunch000001", "lstlaunchtodo01"}));
    // The card just created, at 3500, is the top now, so the next one gets 4500.
    EXPECT_EQ(logged_body(1)["position"], 4500.0);
}

TEST_F(CardCreation, an_empty_list_starts_at_one_step) {
    ASSERT_TRUE(palette_create_card(*store, shell, {"First", "", "brdlaunch000001", "lstlaunchdoing1"}));
    // With no card in the list, the position is the step itself, 1000.0.
    EXPECT_EQ(
        s_workspace->requests().at(1)["body"],
        R"({"board":"brdlaunch000001","description":"","list":"lstlaunchdoing1","position":1000.0,"title":"First"})");
}

TEST_F(CardCreation, a_failed_save_still_returns_the_card) {
    m_config_unavailable = true;
    const auto created = palette_create_card(*store, shell, {"Unsaved", "", "brdpersonal0001", "lstpersonal0001"});
    ASSERT_TRUE(created) << created.error();
    // The remembered list changes in memory even though the save failed, but no config event is
    // sent.
    EXPECT_EQ(app_state(shell).config.get().last_list, "lstpersonal0001");
    EXPECT_TRUE(events("desktop://config").empty());
}

TEST_F(CardCreation, the_draft_is_checked_before_anything_is_sent) {
    const std::string three_bytes = "\xE2\x82\xAC";
    struct Case {
        const char* what;
        CardDraft draft;
        std::string error;  // "" for accepted
    };
    // The title is checked first, so a bad title and a bad board give the title error. The
    // description limit applies before trimming: "x" with 10000 blanks is 10001 bytes and is
    // refused, though trimmed it would be 1. An empty or 41-character list id and a board id with
    // a blank are "invalid destination".
    const std::vector<Case> cases = {
        {"blank title", {" \n\t", "", "brdlaunch000001", "lstlaunchdoing1"}, "title must be 1-300 characters"},
        {"301 bytes", {repeat("a", 301), "", "brdlaunch000001", "lstlaunchdoing1"}, "title must be 1-300 characters"},
        {"title before board", {"", "", "bad board", "lstlaunchdoing1"}, "title must be 1-300 characters"},
        {"10,001 bytes of description, mostly blanks",
         {"T", "x" + repeat(" ", 10000), "brdlaunch000001", "lstlaunchdoing1"},
         "description is too long"},
        {"board with a blank", {"T", "", "brd launch", "lstlaunchdoing1"}, "invalid destination"},
        {"list too long", {"T", "", "brdlaunch000001", std::string(41, 'l')}, "invalid destination"},
        {"empty list", {"T", "", "brdlaunch000001", ""}, "invalid destination"},
        {"100 three-byte characters", {repeat(three_bytes, 100), "", "brdlaunch000001", "lstlaunchdoing1"}, ""},
        {"10,000 bytes of description", {"T", repeat("d", 10000), "brdlaunch000001", "lstlaunchdoing1"}, ""},
    };
    for (const auto& c : cases) {
        s_workspace->clear();
        expect_checked(c.what, palette_create_card(*store, shell, c.draft), c.error);
    }
}

TEST_F(CardCreation, failure_texts_leave_the_last_place_alone) {
    // The position lookup.
    for (const auto& fault : faults_for("cards request failed", "cards response invalid")) {
        s_workspace->clear();
        s_workspace->add_fault("GET", "/api/collections/cards/records", fault.kind, fault.status);
        const auto created = palette_create_card(*store, shell, {"T", "", "brdlaunch000001", "lstlaunchdoing1"});
        ASSERT_FALSE(created) << fault.what;
        expect_fault_text(created.error(), fault);
        EXPECT_EQ(s_workspace->requests().size(), 1u) << fault.what << ": no card is created";
    }
    // The create request.
    auto faults = faults_for("card create failed", "card create response invalid");
    // A 200 reply without an id is a failure of its own, with an exact text.
    faults.push_back({"a 200 without an id", "status", 200, "card create response missing id"});
    for (const auto& fault : faults) {
        s_workspace->clear();
        s_workspace->add_fault("POST", "/api/collections/cards/records", fault.kind, fault.status);
        const auto created = palette_create_card(*store, shell, {"T", "", "brdlaunch000001", "lstlaunchdoing1"});
        ASSERT_FALSE(created) << fault.what;
        expect_fault_text(created.error(), fault);
    }
    // The server refuses a list of another board.
    s_workspace->clear();
    // The server's 400 for a list of another board comes back as a plain status failure.
    EXPECT_EQ(palette_create_card(*store, shell, {"T", "", "brdlaunch000001", "lstroadmapnow01"}).error(),
              "card create failed (400 Bad Request)");
    // After every failure the last board is still unset and no config event was sent.
    EXPECT_EQ(app_state(shell).config.get().last_board, std::nullopt);
    EXPECT_TRUE(events("desktop://config").empty());
}

// ---- inbox capture ---------------------------------------------------------------------------

TEST_F(PaletteCommands, capture_sends_one_trimmed_request_and_names_the_inbox) {
    const auto captured = palette_capture_inbox(
        *store, shell, {" Idea \n", "  notes  ", {{" https://a.example/x ", " Docs "}, {"http://b.example", ""}}});
    ASSERT_TRUE(captured) << captured.error();
    const auto logged = s_workspace->requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["method"], "POST");
    EXPECT_EQ(logged[0]["path"], "/v1/inbox/capture");
    EXPECT_EQ(logged[0]["authorization"], "Bearer " + s_token);
    EXPECT_EQ(logged[0]["content_type"], "application/json");
    // One request carries title, description and links, each trimmed; the links keep their order
    // and an empty title stays "".
    EXPECT_EQ(
        logged[0]["body"],
        R"({"description":"notes","links":[{"title":"Docs","url":"https://a.example/x"},{"title":"","url":"http://b.example"}],"title":"Idea"})");
    const std::string text = captured->dump();
    EXPECT_TRUE(text.starts_with(R"({"board":"brdinbox0000001","id":")")) << text;
    // The result names the inbox board and ends with "inbox":true.
    EXPECT_TRUE(text.ends_with(R"(","inbox":true})")) << text;
    ShellConfig untouched;
    untouched.workspace_url = s_workspace->origin();
    // Apart from the workspace URL that SetUp set, the settings equal the defaults.
    EXPECT_EQ(app_state(shell).config.get(), untouched) << "capture changes no settings";

    s_workspace->clear();
    ASSERT_TRUE(palette_capture_inbox(*store, shell, {"Bare", "   ", {}}));
    // A description of only blanks goes out as "", and with no links the "links" key is left out.
    EXPECT_EQ(s_workspace->requests().at(0)["body"], R"({"description":"","title":"Bare"})");
}

TEST_F(PaletteCommands, capture_checks_the_whole_draft_first) {
    const std::string three_bytes = "\xE2\x82\xAC";
    std::vector<InboxLink> twenty(20, InboxLink{"https://ok.example", ""});
    std::vector<InboxLink> twenty_one(21, InboxLink{"https://ok.example", ""});
    struct Case {
        const char* what;
        InboxDraft draft;
        std::string error;  // "" for accepted
    };
    const std::vector<Case> cases = {
        {"blank title", {"   ", "", {}}, "title must be 1-300 characters"},
        {"101 three-byte characters", {repeat(three_bytes, 101), "", {}}, "title must be 1-300 characters"},
        {"100 three-byte characters", {repeat(three_bytes, 100), "", {}}, ""},
        {"10,001 blanks", {"T", repeat(" ", 10001), {}}, "description is too long"},
        {"10,000 bytes", {"T", repeat("d", 10000), {}}, ""},
        {"21 links", {"T", "", twenty_one}, "at most 20 links per capture"},
        {"21 bad links count first",
         {"T", "", std::vector<InboxLink>(21, InboxLink{"ftp://x", ""})},
         "at most 20 links per capture"},
        {"20 links", {"T", "", twenty}, ""},
        {"capital scheme",
         {"T", "", {{"HTTPS://a.example", ""}}},
         "links must be absolute http(s) URLs: HTTPS://a.example"},
        {"ftp", {"T", "", {{" ftp://a.example ", ""}}}, "links must be absolute http(s) URLs: ftp://a.example"},
        {"empty URL", {"T", "", {{"  ", "t"}}}, "links must be absolute http(s) URLs: "},
        {"only the first bad link is named",
         {"T", "", {{"https://ok", ""}, {"mailto:a", ""}, {"b", ""}}},
         "links must be absolute http(s) URLs: mailto:a"},
        {"the prefix alone passes", {"T", "", {{"https://", ""}}}, ""},
    };
    for (const auto& c : cases) {
        s_workspace->clear();
        expect_checked(c.what, palette_capture_inbox(*store, shell, c.draft), c.error);
    }
    // The draft is judged before the workspace.
    set_workspace_url(std::nullopt);
    // The draft is judged even before the missing workspace, so the empty title's error wins.
    EXPECT_EQ(palette_capture_inbox(*store, shell, {"", "", {}}).error(), "title must be 1-300 characters");
}

TEST_F(PaletteCommands, capture_failure_texts) {
    auto faults = faults_for("inbox capture failed", "inbox capture response invalid");
    // A 200 reply without a card gives its own exact text.
    faults.push_back({"a 200 without a card", "status", 200, "inbox capture response missing card id"});
    for (const auto& fault : faults) {
        s_workspace->clear();
        s_workspace->add_fault("POST", "/v1/inbox/capture", fault.kind, fault.status);
        const auto captured = palette_capture_inbox(*store, shell, {"Idea", "", {}});
        ASSERT_FALSE(captured) << fault.what;
        expect_fault_text(captured.error(), fault);
    }
    // A user without an inbox: the page looks for 404 as a word to fall back to a card.
    s_workspace->clear();
    // Signs in a seeded user who has no inbox, so the capture answers 404.
    store_token(s_workspace->sign_in("other@kestrova.test"));
    EXPECT_EQ(palette_capture_inbox(*store, shell, {"Idea", "", {}}).error(), "inbox capture failed (404 Not Found)");
}

// ---- through the dispatcher, from the palette view ------------------------------------------

class PaletteView : public PaletteCommands {
protected:
    void SetUp() override {
        PaletteCommands::SetUp();
        // Hiding the palette saves where it was.
        shell.config_store.set(
            std::make_shared<ConfigStore>([this]() -> Result<std::filesystem::path> { return m_folder.path(); }, host));
        // The palette window must exist and be shown with a local view named "palette", since
        // commands are invoked from that view and open_search_result hides the window.
        ASSERT_TRUE(host.create_window(PALETTE_WINDOW, host::WindowOptions{}));
        host::ViewOptions view;
        view.window = std::string(PALETTE_WINDOW);
        view.url = host::ViewUrl::local("index.html");
        ASSERT_TRUE(host.create_view("palette", view));
        ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
        // Every invoke from the view goes through the dispatcher with the test's host and shell.
        host.set_invoke_handler([this](host::InvokeRequest request, host::Responder responder) {
            return invoke_handler(dispatcher_host(host, shell), shell, std::move(request), std::move(responder));
        });
    }

    // "resolved: <json>" or the rejection, with the main loop running meanwhile.
    std::string call(std::string_view command, json args) {
        // The answer arrives only after the host runs its posted work, so the loop pumps
        // run_posted every 2 ms until an outcome appears or 30 s pass, then gives "<no answer>".
        auto call = host.invoke("palette", command, std::move(args));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!call->outcome() && std::chrono::steady_clock::now() < deadline) {
            host.run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto outcome = call->outcome();
        if (!outcome) {
            return "<no answer>";
        }
        // A resolved call gives its JSON text; a rejected one gives its error text as is.
        return outcome->has_value() ? "resolved: " + outcome->value() : outcome->error();
    }

    testing::TempFolder m_folder;
};

TEST_F(PaletteView, every_workspace_command_answers_the_palette) {
    EXPECT_EQ(call("palette_boards", json::object()), std::string("resolved: ") + DEMO_BOARDS);
    // Arguments use the camelCase names, such as "boardId".
    EXPECT_TRUE(call("palette_lists", {{"boardId", "brdroadmap00001"}})
                    .starts_with(R"(resolved: [{"category":"todo","color":"blue","id":"lstroadmapnow01")"));
    EXPECT_TRUE(call("palette_search", {{"query", "checklist"}})
                    .starts_with(R"(resolved: {"boards":[],"cards":[],"notes":[{)"));
    EXPECT_TRUE(
        call("palette_create_card",
             {{"draft", {{"title", "From the palette"}, {"board", "brdroadmap00001"}, {"list", "lstroadmapnow01"}}}})
            .starts_with(R"(resolved: {"board":"brdroadmap00001","id":")"));
    // A draft given as a JSON array is read by position, here only the title.
    EXPECT_TRUE(call("palette_capture_inbox", {{"draft", json::array({"Captured"})}})
                    .starts_with(R"(resolved: {"board":"brdinbox0000001","id":")"));
    // The URL is the workspace origin, then /board/<board> and the note's id as the "note" query
    // pair.
    EXPECT_EQ(call("palette_result_url",
                   {{"result", {{"kind", "note"}, {"id", "notlaunch000001"}, {"board", "brdlaunch000001"}}}}),
              "resolved: \"" + s_workspace->origin() + "/board/brdlaunch000001?note=notlaunch000001\"");
    // The result may also be given as an array; opening it resolves with null and hides the
    // palette.
    EXPECT_EQ(call("open_search_result", {{"result", json::array({"board", "brdlaunch000001", "brdlaunch000001"})}}),
              "resolved: null");
    EXPECT_FALSE(host.window(PALETTE_WINDOW)->visible);
    // A board given as a number is refused with a text that names the argument, the command and
    // the wrong type.
    EXPECT_EQ(call("palette_create_card", {{"draft", {{"title", "x"}, {"board", 5}}}}),
              "invalid args `draft` for command `palette_create_card`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace kestrova
