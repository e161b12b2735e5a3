/*
 * Exercises the bridge between pages in views and native code, driven through the fake host, which
 * records calls, deliveries, navigations and window state so tests can inspect them. The fixture
 * builds a main window holding the local "shell" and remote "site" views and a hidden palette
 * window with its local view. It grants the site a few permissions on the workspace origin and
 * installs an invoke handler that records each request and echoes its command and view. The tests
 * follow a page call through the permission check, the size limit and the dispatcher to its reply.
 * They also cover event delivery and how long listeners live, drop and reply payloads, window and
 * path operations, download reveals, and the fake host's own threading, loading and failure
 * drivers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/bridge_host.h"
#include "host/fake/fake_host.h"
#include "host/page_ops.h"
#include "host/window_ops.h"
#include "kestrova/build_info.h"
#include "tests/unit/missing_services.h"

namespace kestrova::host {
namespace {

using fake::FakeHost;

// No port here, unlike the ACL test. The site view is created at this origin plus "/", so its
// calls match this grant.
constexpr const char* WORKSPACE = "https://ws.example";

// A narrow starting grant. Tests that need more permissions call grant_permissions for the same
// view and origin.
const std::vector<std::string> SITE_PERMISSIONS = {"host:event:default", "allow-report-theme", "allow-set-auth-token"};

// The palette window starts hidden, which is why page_window_operations_act_on_its_own_window
// shows it before asking it to hide.
WindowOptions hidden() {
    WindowOptions options;
    options.visible = false;
    return options;
}

ViewOptions view_in(std::string window, ViewUrl url) {
    ViewOptions options;
    options.window = std::move(window);
    options.url = std::move(url);
    return options;
}

// A main window with the local "shell" view and the remote "site" view, and a palette.
class HostBridge : public ::testing::Test {
protected:
    // Windows are created before the views that name them. The site grant is in place before the
    // site view exists, so its first call already has it.
    void SetUp() override {
        ASSERT_TRUE(host.create_window("main", {}));
        ASSERT_TRUE(host.create_window("palette", hidden()));
        ASSERT_TRUE(host.create_view("shell", view_in("main", ViewUrl::local("index.html"))));
        ASSERT_TRUE(host.create_view("palette", view_in("palette", ViewUrl::local("index.html"))));
        ASSERT_TRUE(host.grant_permissions("site", WORKSPACE, SITE_PERMISSIONS));
        ASSERT_TRUE(host.create_view("site", view_in("main", ViewUrl::external(std::string(WORKSPACE) + "/"))));
        // Returning false tells the bridge the dispatcher does not know the command; returning
        // true means the responder will settle the call. The echoed JSON lets a test check which
        // command and view label arrived.
        host.set_invoke_handler([this](InvokeRequest request, Responder responder) {
            requests.push_back(request);
            if (request.command == "unknown_to_dispatcher") {
                return false;
            }
            responder.resolve_json({{"command", request.command}, {"view", request.view.label}});
            return true;
        });
    }

    // Turns a call's state into one string: "<unsettled>" while no answer exists, "<resolved
    // JSON>" for a result, or the bare error text. Refusal texts can then be compared directly,
    // and any answer starting with "<" is not a refusal, which the operation sweeps below rely on.
    std::string rejection(const std::shared_ptr<fake::FakeCall>& call) {
        auto outcome = call->outcome();
        if (!outcome) {
            return "<unsettled>";
        }
        return outcome->has_value() ? "<resolved " + outcome->value() + ">" : outcome->error();
    }

    FakeHost host;
    std::vector<InvokeRequest> requests;
};

// The arguments reach the handler as parsed JSON. The view is resolved to both its label and its
// window, and a JSON call is not flagged as a byte payload.
TEST_F(HostBridge, local_page_call_reaches_the_handler_with_the_resolved_view) {
    auto call = host.invoke("shell", "get_shell_config", {{"x", 1}});
    auto outcome = call->outcome();
    ASSERT_TRUE(outcome && outcome->has_value()) << rejection(call);
    EXPECT_EQ(nlohmann::json::parse(outcome->value()),
              (nlohmann::json{{"command", "get_shell_config"}, {"view", "shell"}}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].view.label, "shell");
    EXPECT_EQ(requests[0].view.window, "main");
    EXPECT_EQ(requests[0].args, (nlohmann::json{{"x", 1}}));
    EXPECT_FALSE(requests[0].bytes_payload);
}

// All of these stop at the permission check. A name the ACL does not know gets the ACL text, not
// "not found"; that text only comes from the dispatcher (see unhandled_command_is_not_found). The
// empty request list proves the handler never ran.
TEST_F(HostBridge, refusals_name_the_command_and_never_reach_the_handler) {
    struct Refusal {
        const char* view;
        const char* command;
        const char* text;
    };
    const Refusal cases[] = {
        {"site", "get_shell_config", "Command get_shell_config not allowed by ACL"},
        {"site", "session_info", "Command session_info not allowed by ACL"},
        {"shell", "Get_shell_config", "Command Get_shell_config not allowed by ACL"},
        {"shell", "no_such_command", "Command no_such_command not allowed by ACL"},
        {"palette", "host:window|minimize", "Command host:window|minimize not allowed by ACL"},
        {"site", "host:window|show", "Command host:window|show not allowed by ACL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rejection(host.invoke(c.view, c.command)), c.text) << c.view << " " << c.command;
    }
    EXPECT_TRUE(requests.empty());
}

// The origin is checked on every call against the page the view is on now. After it navigates
// away, the same command is refused.
TEST_F(HostBridge, site_may_call_its_granted_commands_on_its_origin_only) {
    EXPECT_EQ(rejection(host.invoke("site", "report_theme")), R"(<resolved {"command":"report_theme","view":"site"}>)");
    ASSERT_TRUE(host.request_navigation("site", "https://elsewhere.example/"));
    EXPECT_EQ(rejection(host.invoke("site", "report_theme")), "Command report_theme not allowed by ACL");
}

// Local views get no exemption: once the shell's page is on a web origin, even its own command is
// refused.
TEST_F(HostBridge, local_view_that_left_the_local_origin_is_refused) {
    ASSERT_TRUE(host.navigate_view("shell", "https://ws.example/"));
    EXPECT_EQ(rejection(host.invoke("shell", "get_shell_config")), "Command get_shell_config not allowed by ACL");
    EXPECT_TRUE(requests.empty());
}

// invoke_from_subframe sends a call without the view's key. The bridge then cannot tell which view
// called, so the call gets the ACL refusal.
TEST_F(HostBridge, call_without_the_view_key_is_refused_like_an_unknown_caller) {
    // Frames inside the page get no bridge script and so no key.
    EXPECT_EQ(rejection(host.invoke_from_subframe("shell", "get_shell_config")),
              "Command get_shell_config not allowed by ACL");
    EXPECT_TRUE(requests.empty());
}

// The grant lets report_history past the ACL, and the handler returns false for everything, so the
// refusal can only come from the dispatcher.
TEST_F(HostBridge, unhandled_command_is_not_found) {
    // Let the name through the permission check so that only the dispatcher can refuse it.
    ASSERT_TRUE(host.grant_permissions("site", WORKSPACE, {"allow-report-history"}));
    host.set_invoke_handler([](InvokeRequest, Responder) { return false; });
    EXPECT_EQ(rejection(host.invoke("site", "report_history")), "Command report_history not found");
}

// A page's message is measured before it is read: the workspace page's calls need a few KiB,
// the local pages' largest carries a 50 MiB file as base64.
TEST_F(HostBridge, a_message_above_its_pages_limit_is_refused_unread) {
    // The envelope around the argument: key, command and the argument's own name.
    const std::size_t envelope =
        nlohmann::json{{"k", host.view("site")->key}, {"c", "set_auth_token"}, {"a", {{"token", ""}}}, {"b", false}}
            .dump()
            .size();
    // The envelope measured above used the command set_auth_token, an empty token and the site
    // view's key, so it is the message size with no padding.
    struct Case {
        const char* view;
        std::size_t message_bytes;
        bool reaches_handler;
    };
    // Site cases sit exactly at the remote limit, one byte over, and far over. The 70 MB palette
    // case must pass: a 50 MiB file is 52,428,800 bytes, whose base64 is 69,905,068 characters, so
    // this size covers that file with about 95 KB to spare.
    const Case cases[] = {
        {"site", REMOTE_PAGE_MESSAGE_MAX_BYTES, true},
        {"site", REMOTE_PAGE_MESSAGE_MAX_BYTES + 1, false},
        {"site", 100 * 1024 * 1024, false},
        {"palette", 70 * 1000 * 1000, true},
        {"palette", LOCAL_PAGE_MESSAGE_MAX_BYTES + 1, false},
    };
    for (const auto& c : cases) {
        // Cleared per case, so the count below belongs to this case alone.
        requests.clear();
        // Each view uses a command it is permitted. The argument is still called "token" so that
        // the envelope measured above fits both.
        const std::string command = std::string(c.view) == "site" ? "set_auth_token" : "palette_stash_file";
        // The envelope was measured with a 14-character command name, so a longer name takes fewer
        // padding bytes. For palette_stash_file (18 characters), padding is message_bytes minus
        // envelope minus 4. For set_auth_token it is message_bytes minus envelope, so the message
        // is exactly the size the case names.
        const std::size_t padding = c.message_bytes - envelope - (command.size() - 14);
        auto call = host.invoke(c.view, command, {{"token", std::string(padding, 'x')}});
        // An oversized message is refused before it is parsed, so the handler never sees it and
        // the page gets MESSAGE_TOO_LARGE.
        EXPECT_EQ(requests.size(), c.reaches_handler ? 1u : 0u) << c.view << " " << c.message_bytes;
        if (!c.reaches_handler) {
            EXPECT_EQ(rejection(call), MESSAGE_TOO_LARGE) << c.view << " " << c.message_bytes;
        }
    }
}

// invoke_bytes sends a binary body, and the request says so through bytes_payload.
TEST_F(HostBridge, bytes_payload_is_flagged) {
    host.invoke_bytes("palette", "palette_stash_file");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].bytes_payload);
}

// The handler keeps a copy of the responder and returns without settling, so the call stays open
// until the worker acts. The copy settles the same call. The reject comes first and wins; the
// resolve after it is ignored, and settled() reports true.
TEST_F(HostBridge, responder_settles_once_from_any_thread) {
    Responder held;
    host.set_invoke_handler([&](InvokeRequest, Responder responder) {
        held = responder;
        return true;
    });
    auto call = host.invoke("palette", "palette_search", {{"query", "x"}});
    EXPECT_FALSE(call->outcome());
    std::thread worker([&] {
        held.reject("search failed (500 Internal Server Error)");
        held.resolve("1");
    });
    worker.join();
    auto outcome = call->wait();
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), "search failed (500 Internal Server Error)");
    EXPECT_TRUE(held.settled());
}

// An empty result string reaches the page as JSON null.
TEST_F(HostBridge, empty_result_resolves_with_null) {
    host.set_invoke_handler([](InvokeRequest, Responder responder) {
        responder.resolve("");
        return true;
    });
    EXPECT_EQ(rejection(host.invoke("shell", "sign_out")), "<resolved null>");
}

// ---- events ---------------------------------------------------------------------------------

bool delivered_to(const FakeHost& host, const std::string& view, const std::string& needle) {
    // Searches the scripts the fake host ran in the given view for a substring. Those scripts hold
    // the event name, the payload and the sender ("native" or a view object), so one substring can
    // pin all three.
    for (const auto& d : host.delivered()) {
        if (d.view == view && d.script.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(HostBridge, native_events_reach_only_listening_views) {
    ASSERT_TRUE(host.invoke("shell", "host:event|listen", {{"event", "desktop://config"}})->outcome()->has_value());
    host.emit_to("shell", "desktop://config", R"({"theme_mode":"dark"})");
    host.emit_to("palette", "desktop://config", "{}");
    host.emit_all("palette://focus", "");
    ASSERT_EQ(host.delivered().size(), 1u);
    EXPECT_TRUE(delivered_to(host, "shell", R"({"theme_mode":"dark"}, "native")"));
    // Every emit is recorded, listened to or not.
    EXPECT_EQ(host.emitted().size(), 3u);
    EXPECT_EQ(host.emitted()[2].target, std::nullopt);
}

// emit_all_held_for keeps only the last payload, and keeps it across a newly committed document.
// Nothing is delivered until the palette's page listens. The second listen gets nothing more,
// because a held event is delivered once.
TEST_F(HostBridge, a_held_event_waits_for_its_views_page_to_listen_and_arrives_once) {
    // Sent while the page is still loading: the last one is kept, across a new document.
    host.emit_all_held_for("palette", "palette://prefill", R"({"title":"first"})");
    host.emit_all_held_for("palette", "palette://prefill", R"({"title":"second"})");
    host.commit_page("palette", "kestrova-app://localhost/index.html");
    EXPECT_TRUE(host.delivered().empty());
    EXPECT_EQ(host.emitted().size(), 2u);

    ASSERT_TRUE(host.invoke("palette", "host:event|listen", {{"event", "palette://prefill"}})->outcome()->has_value());
    ASSERT_EQ(host.delivered().size(), 1u);
    EXPECT_TRUE(delivered_to(host, "palette", R"({"title":"second"}, "native")"));
    ASSERT_TRUE(host.invoke("palette", "host:event|listen", {{"event", "palette://prefill"}})->outcome()->has_value());
    EXPECT_EQ(host.delivered().size(), 1u);

    // A page already listening gets it at once, and nothing is kept for later.
    host.emit_all_held_for("palette", "palette://prefill", R"({"title":"third"})");
    // With the page already listening, the event is delivered at once and nothing is held. After a
    // new document and a new listen, the count stays at two.
    EXPECT_EQ(host.delivered().size(), 2u);
    host.commit_page("palette", "kestrova-app://localhost/index.html");
    ASSERT_TRUE(host.invoke("palette", "host:event|listen", {{"event", "palette://prefill"}})->outcome()->has_value());
    EXPECT_EQ(host.delivered().size(), 2u);
}

// A payload that does not parse as JSON is dropped rather than written into the page's script.
TEST_F(HostBridge, payload_that_is_not_json_is_never_spliced_into_script) {
    ASSERT_TRUE(host.invoke("shell", "host:event|listen", {{"event", "x"}})->outcome()->has_value());
    host.emit_to("shell", "x", "1); alert(1");
    EXPECT_TRUE(host.delivered().empty());
}

// Five ways a view can get a new document: a commit, a load that starts and finishes, a
// navigation, a reload and a page-requested navigation. Each one must end the listeners. Every
// round listens again first, because the round before cleared them.
TEST_F(HostBridge, listeners_end_with_the_document) {
    const std::vector<std::function<void()>> new_documents = {
        [&] { host.commit_page("shell", "kestrova-app://localhost/index.html"); },
        [&] {
            host.fire_page_load("shell", PageLoadStage::Started, "kestrova-app://localhost/index.html");
            host.fire_page_load("shell", PageLoadStage::Finished, "kestrova-app://localhost/index.html");
        },
        [&] { ASSERT_TRUE(host.navigate_view("shell", "kestrova-app://localhost/index.html")); },
        [&] { ASSERT_TRUE(host.reload_view("shell")); },
        [&] { ASSERT_TRUE(host.request_navigation("shell", "kestrova-app://localhost/index.html")); },
    };
    for (std::size_t i = 0; i < new_documents.size(); ++i) {
        ASSERT_TRUE(
            host.invoke("shell", "host:event|listen", {{"event", "desktop://session"}})->outcome()->has_value());
        new_documents[i]();
        host.emit_to("shell", "desktop://session", "null");
        EXPECT_TRUE(host.delivered().empty()) << "new document " << i;
    }
}

// A load that has only started leaves the old document in place, so its listener still gets the
// event.
TEST_F(HostBridge, listeners_stay_until_the_new_document_commits) {
    // A load that has only started leaves the old document running, listeners and all.
    ASSERT_TRUE(host.invoke("shell", "host:event|listen", {{"event", "desktop://session"}})->outcome()->has_value());
    host.fire_page_load("shell", PageLoadStage::Started, "kestrova-app://localhost/index.html");
    host.emit_to("shell", "desktop://session", "null");
    EXPECT_EQ(host.delivered().size(), 1u);
}

// Every view first listens for all three names, so any missing delivery comes from the sender
// rule, not from a missing listener. Names reserved for the shell, whether sent by emit or
// emit_to, never reach a local page from the site page; they are delivered only back to the site's
// own view.
TEST_F(HostBridge, page_cannot_send_the_shells_events_to_local_pages) {
    for (const char* view : {"shell", "palette", "site"}) {
        for (const char* event : {"shell://route", "palette://prefill", "workspace-note"}) {
            ASSERT_TRUE(host.invoke(view, "host:event|listen", {{"event", event}})->outcome()->has_value());
        }
    }
    ASSERT_TRUE(
        host.invoke("site", "host:event|emit", {{"event", "shell://route"}, {"payload", {{"route", "settings"}}}})
            ->outcome()
            ->has_value());
    ASSERT_TRUE(host.invoke("site", "host:event|emit_to",
                            {{"target", "palette"}, {"event", "palette://prefill"}, {"payload", {{"title", "x"}}}})
                    ->outcome()
                    ->has_value());
    EXPECT_FALSE(delivered_to(host, "shell", "shell://route"));
    EXPECT_FALSE(delivered_to(host, "palette", "palette://prefill"));
    // The page's own view may still hear what it said.
    EXPECT_TRUE(delivered_to(host, "site", "shell://route"));

    // Other names reach local pages, marked with the sender.
    ASSERT_TRUE(
        host.invoke("site", "host:event|emit", {{"event", "workspace-note"}, {"payload", 1}})->outcome()->has_value());
    // Delivered with a sender object naming the site view instead of "native", so the page can
    // tell where the event came from.
    EXPECT_TRUE(delivered_to(host, "shell", R"("workspace-note", 1, {"view":"site"})"));

    // The shell itself still reaches its page.
    host.emit_to("shell", "shell://route", R"({"route":"settings"})");
    // The same reserved name emitted natively is delivered, marked "native".
    EXPECT_TRUE(delivered_to(host, "shell", R"("shell://route", {"route":"settings"}, "native")"));
}

// A native listener gets page events with the sender's kind and view label. The payload arrives as
// compact JSON text: [1, 2] becomes "[1,2]".
TEST_F(HostBridge, native_listeners_hear_page_events_with_their_sender) {
    std::vector<std::pair<std::string, std::string>> heard;
    host.listen_page_event("ping", [&](const EventSource& source, std::string_view payload) {
        EXPECT_EQ(source.kind, EventSource::Kind::Page);
        heard.emplace_back(source.view, std::string(payload));
    });
    ASSERT_TRUE(
        host.invoke("site", "host:event|emit", {{"event", "ping"}, {"payload", {1, 2}}})->outcome()->has_value());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (std::pair<std::string, std::string>{"site", "[1,2]"}));
}

// The list holds both scheme-like names and the plain desktop-navigate. A name with an extra
// character, a missing slash or an unlisted scheme is not a shell event, and neither is the empty
// name.
TEST(HostEvents, shell_event_names) {
    for (const char* name : {"desktop://config", "desktop://session", "desktop://theme", "desktop://download",
                             "shell://route", "palette://focus", "palette://prefill", "desktop-navigate"}) {
        EXPECT_TRUE(is_shell_event_name(name)) << name;
    }
    for (const char* name : {"desktop-navigate2", "desktop:/config", "shell:route", "workspace://x", ""}) {
        EXPECT_FALSE(is_shell_event_name(name)) << name;
    }
}

// Paths keep their order and JSON escaping. A path that is not valid UTF-8 is dropped and counted
// in "left_out". That key appears only when something was left out, and the list can end up empty.
TEST(HostEvents, drop_payload_carries_only_paths_a_page_can_read) {
    struct Case {
        const char* claim;
        std::vector<std::string> paths;
        const char* payload;
    };
    const Case cases[] = {
        {"plain paths keep their order", {"/home/a/x.txt", "/tmp/y"}, R"({"paths":["/home/a/x.txt","/tmp/y"]})"},
        {"UTF-8 names pass as they are", {"/home/a/caf\xC3\xA9.txt"}, "{\"paths\":[\"/home/a/caf\xC3\xA9.txt\"]}"},
        {"quotes and backslashes are escaped", {"/tmp/a\"b\\c"}, R"({"paths":["/tmp/a\"b\\c"]})"},
        // A Latin-1 file name is a valid Linux path but no JSON string.
        {"a name that is not UTF-8 is left out",
         {"/tmp/caf\xE9.txt", "/tmp/ok"},
         R"({"left_out":1,"paths":["/tmp/ok"]})"},
        {"nothing readable leaves an empty list", {"/tmp/\xFF"}, R"({"left_out":1,"paths":[]})"},
    };
    for (const auto& c : cases) {
        std::string payload;
        ASSERT_NO_THROW(payload = drop_event_payload(c.paths)) << c.claim;
        EXPECT_EQ(payload, c.payload) << c.claim;
    }
}

// A drop of thousands of files would hold up the page that gets them: it gets the first ones
// and how many were left out.
TEST(HostEvents, a_drop_hands_a_page_at_most_its_limit_of_paths_and_says_how_many_were_left_out) {
    // Tries one below, at, one above and far above DROP_MAX_PATHS. kept = min(count,
    // DROP_MAX_PATHS), and the last kept path must be paths[kept - 1], so the first paths are the
    // ones kept, in order. With 10000 paths, left_out is 10000 minus the limit.
    for (std::size_t count : {DROP_MAX_PATHS - 1, DROP_MAX_PATHS, DROP_MAX_PATHS + 1, std::size_t{10000}}) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i) {
            paths.push_back("/tmp/file-" + std::to_string(i));
        }
        const auto payload = nlohmann::json::parse(drop_event_payload(paths));
        const std::size_t kept = std::min(count, DROP_MAX_PATHS);
        ASSERT_EQ(payload["paths"].size(), kept) << count;
        EXPECT_EQ(payload["paths"].back(), paths[kept - 1]) << count;
        if (count > DROP_MAX_PATHS) {
            EXPECT_EQ(payload["left_out"], count - DROP_MAX_PATHS) << count;
        } else {
            EXPECT_FALSE(payload.contains("left_out")) << count;
        }
    }
}

// The first character marks the outcome ('1' result, '0' error). Invalid bytes are replaced with
// U+FFFD (EF BF BD), and a cut-off two-byte sequence such as E2 82 becomes one replacement. A NUL
// is kept, so the text is not cut at the first zero byte.
TEST(HostBridgeReply, reply_text_keeps_the_outcome_and_is_always_utf8) {
    struct Case {
        const char* claim;
        InvokeOutcome outcome;
        std::string text;
    };
    const Case cases[] = {
        {"a result is marked 1", std::string(R"({"a":1})"), R"(1{"a":1})"},
        {"an error is marked 0", make_error("Command x not found"), "0Command x not found"},
        {"UTF-8 passes as it is", make_error("caf\xC3\xA9"), "0caf\xC3\xA9"},
        // An error may quote bytes a server sent; the page must still get the text and its mark.
        {"invalid bytes become U+FFFD", make_error("bad \xE9 byte"), "0bad \xEF\xBF\xBD byte"},
        {"a cut-off sequence becomes U+FFFD", make_error("end \xE2\x82"), "0end \xEF\xBF\xBD"},
        {"a NUL is kept", make_error(std::string("a\0b", 3)), std::string("0a\0b", 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_reply_text(c.outcome), c.text) << c.claim;
    }
}

// ---- window operations from pages -----------------------------------------------------------

TEST_F(HostBridge, page_window_operations_act_on_its_own_window) {
    // The palette window starts hidden, so it is shown first. The hide then affects only the
    // palette's window, the drag is recorded for it alone, and the shell's size query reports its
    // own main window.
    ASSERT_TRUE(host.show_window("palette"));
    EXPECT_TRUE(host.invoke("palette", "host:window|hide")->outcome()->has_value());
    EXPECT_FALSE(host.window("palette")->visible);
    EXPECT_TRUE(host.window("main")->visible);
    EXPECT_TRUE(host.invoke("palette", "host:window|start_dragging")->outcome()->has_value());
    EXPECT_EQ(host.drags(), std::vector<std::string>{"palette"});
    auto size = host.invoke("shell", "host:window|inner_size")->outcome();
    ASSERT_TRUE(size && size->has_value());
    EXPECT_EQ(size->value(), R"({"height":600,"width":800})");
}

// A page's close request goes through the window's CloseRequested handler. The handler reads keep
// by reference, so the first close is prevented and the second, after keep is cleared, removes the
// window and the shell view inside it.
TEST_F(HostBridge, page_close_asks_the_windows_handler_first) {
    bool keep = true;
    ASSERT_TRUE(host.set_window_event_handler("main", [&](WindowEvent& event) {
        if (event.kind == WindowEventKind::CloseRequested) {
            event.prevent_close = keep;
        }
    }));
    EXPECT_TRUE(host.invoke("shell", "host:window|close")->outcome()->has_value());
    EXPECT_TRUE(host.has_window("main"));
    keep = false;
    EXPECT_TRUE(host.invoke("shell", "host:window|close")->outcome()->has_value());
    EXPECT_FALSE(host.has_window("main"));
    EXPECT_FALSE(host.has_view("shell"));
}

// Grants the site every window operation that is granted per operation. The permission name is the
// operation name with underscores turned into hyphens, so set_size becomes
// host:window:allow-set-size (compare window_operation_arguments_are_read). A shared argument set
// supplies every key an operation reads, and each answer must be something other than a refusal.
TEST_F(HostBridge, every_window_operation_a_page_can_be_granted_has_an_answer) {
    std::vector<std::string> permissions = {"host:window:default"};
    std::vector<const WindowOp*> ops;
    for (const auto& op : window_ops()) {
        if (op.grant == WindowOp::Grant::Own) {
            std::string name(op.name);
            std::replace(name.begin(), name.end(), '_', '-');
            permissions.push_back("host:window:allow-" + name);
        }
        ops.push_back(&op);
    }
    ASSERT_TRUE(host.grant_permissions("site", WORKSPACE, permissions));
    // Closing goes last: it takes the calling view with it.
    std::stable_partition(ops.begin(), ops.end(), [](const WindowOp* op) { return op->name != "close"; });
    const nlohmann::json args = {{"width", 640}, {"height", 480}, {"x", 10}, {"y", -20}};
    for (const auto* op : ops) {
        const std::string command = std::string(WINDOW_OP_PREFIX) + std::string(op->name);
        // Every answer text from rejection() starts with "<" unless it is a refusal, so the first
        // character is enough to tell them apart.
        EXPECT_EQ(rejection(host.invoke("site", command, args)).substr(0, 1), "<") << command;
    }
    // The final close ran and took the main window with it.
    EXPECT_FALSE(host.has_window("main"));
}

// Every operation in the default window set, and every page operation that needs no permission,
// must resolve for the shell. The arguments carry every key a path operation reads.
TEST_F(HostBridge, every_operation_of_the_default_set_has_an_answer_for_the_local_pages) {
    std::vector<std::string> commands;
    for (const auto& op : window_ops()) {
        if (op.grant == WindowOp::Grant::Default) {
            commands.push_back(std::string(WINDOW_OP_PREFIX) + std::string(op.name));
        }
    }
    for (const auto& op : page_ops()) {
        if (op.permission.empty()) {
            commands.emplace_back(op.command);
        }
    }
    const nlohmann::json args = {
        {"path", "/home/u/notes.txt"}, {"paths", {"/home/u", "notes.txt"}}, {"directory", "temp"}};
    for (const auto& command : commands) {
        auto outcome = host.invoke("shell", command, args)->outcome();
        ASSERT_TRUE(outcome) << command;
        EXPECT_TRUE(outcome->has_value()) << command << ": " << outcome->error();
    }
}

// These work on the path text only. A trailing slash is ignored by basename, extname gives the
// last extension without its dot, join restarts at a later absolute part, and ".." is folded away.
// Wrong argument types give a fixed text naming the argument, the command and the expected type.
TEST_F(HostBridge, path_queries_work_on_the_text_alone) {
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string answer;  // the result's JSON, or the rejection
    };
    const Case cases[] = {
        {"host:path|basename", {{"path", "/home/u/notes.txt"}}, R"("notes.txt")"},
        {"host:path|basename", {{"path", "/home/u/"}}, R"("u")"},
        {"host:path|basename", {{"path", "/"}}, "path has no file name: /"},
        {"host:path|dirname", {{"path", "/home/u/notes.txt"}}, R"("/home/u")"},
        {"host:path|dirname", {{"path", "notes.txt"}}, "path has no parent: notes.txt"},
        {"host:path|extname", {{"path", "/home/u/notes.tar.gz"}}, R"("gz")"},
        {"host:path|extname", {{"path", "/home/u/README"}}, "path has no extension: /home/u/README"},
        {"host:path|is_absolute", {{"path", "/tmp"}}, "true"},
        {"host:path|is_absolute", {{"path", "tmp/x"}}, "false"},
        {"host:path|normalize", {{"path", "/a/./b/../c/"}}, R"("/a/c")"},
        {"host:path|join", {{"paths", {"/a", "b", "../c"}}}, R"("/a/c")"},
        {"host:path|join", {{"paths", {"/a", "/etc"}}}, R"("/etc")"},
        {"host:path|basename",
         {{"path", 3}},
         "invalid args `path` for command `host:path|basename`: expected a string"},
        {"host:path|join",
         {{"paths", "a"}},
         "invalid args `paths` for command `host:path|join`: expected a sequence of strings"},
        {"host:path|resolve_directory", {{"directory", "nowhere"}}, "unknown folder nowhere"},
    };
    for (const auto& c : cases) {
        auto outcome = host.invoke("shell", c.command, c.args)->outcome();
        ASSERT_TRUE(outcome) << c.command;
        EXPECT_EQ(outcome->has_value() ? outcome->value() : outcome->error(), c.answer)
            << c.command << " " << c.args.dump();
    }
}

// A reveal needs a saved download, a user gesture and the opener grant. Without the grant it is
// refused even with the other two. The shell is refused even after a gesture, and only the one
// granted reveal reaches the opener.
TEST_F(HostBridge, the_site_may_reveal_a_file_in_its_folder_when_granted_and_the_local_pages_may_not) {
    ASSERT_TRUE(host.set_download_handler("site", [](const DownloadEvent&) { return true; }));
    host.fire_download("site",
                       DownloadEvent{DownloadEvent::Kind::Finished, "https://ws.example/f", "/tmp/a.pdf", true});
    host.report_user_gesture("site");
    EXPECT_EQ(rejection(host.invoke("site", "host:opener|reveal_item_in_dir", {{"path", "/tmp/a.pdf"}})),
              "Command host:opener|reveal_item_in_dir not allowed by ACL");
    ASSERT_TRUE(host.grant_permissions("site", WORKSPACE, {"host:opener:allow-reveal-item-in-dir"}));
    EXPECT_EQ(rejection(host.invoke("site", "host:opener|reveal_item_in_dir", {{"path", "/tmp/a.pdf"}})),
              "<resolved null>");
    host.report_user_gesture("shell");
    EXPECT_EQ(rejection(host.invoke("shell", "host:opener|reveal_item_in_dir", {{"path", "/tmp/a.pdf"}})),
              "Command host:opener|reveal_item_in_dir not allowed by ACL");
    EXPECT_EQ(host.opener().revealed(), std::vector<std::string>{"/tmp/a.pdf"});
}

// The page learns nothing of the file system from a refusal, and cannot make the file manager
// open over and over: only a saved download, once per input of the user.
TEST_F(HostBridge, a_reveal_is_for_a_saved_download_once_per_input_and_every_refusal_reads_the_same) {
    // One download finishes saved, the other not. The refusal text is REVEAL_REFUSED whatever the
    // reason, so a page cannot tell a missing file from one it may not open.
    ASSERT_TRUE(host.grant_permissions("site", WORKSPACE, {"host:opener:allow-reveal-item-in-dir"}));
    ASSERT_TRUE(host.set_download_handler("site", [](const DownloadEvent&) { return true; }));
    host.fire_download("site",
                       DownloadEvent{DownloadEvent::Kind::Finished, "https://ws.example/f", "/dl/saved.pdf", true});
    host.fire_download("site",
                       DownloadEvent{DownloadEvent::Kind::Finished, "https://ws.example/g", "/dl/failed.pdf", false});
    const std::string refused(REVEAL_REFUSED);
    auto reveal = [&](const std::string& path) {
        return rejection(host.invoke("site", "host:opener|reveal_item_in_dir", {{"path", path}}));
    };
    // Without the user, nothing.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(reveal("/dl/saved.pdf"), refused);
    }
    // With the user, nothing but saved downloads, and no answer tells files apart.
    for (const char* path : {"/etc/passwd", "/nonexistent/x", "/root/.bashrc", "relative.pdf", "/dl/failed.pdf",
                             "/dl/saved.pdf/..", "/dl"}) {
        // Each path gets its own gesture, so only the path decides. A failed download, a relative
        // name, the downloads folder itself, and even a path that leads there through "..", are
        // all refused.
        host.report_user_gesture("site");
        EXPECT_EQ(reveal(path), refused) << path;
    }
    host.report_user_gesture("site");
    EXPECT_EQ(reveal("/dl/saved.pdf"), "<resolved null>");
    // The gesture was used by the reveal just before, so an immediate repeat is refused.
    EXPECT_EQ(reveal("/dl/saved.pdf"), refused);
    // The file manager's own failure is no different to the page.
    host.fail("reveal_item", "no file manager");
    host.report_user_gesture("site");
    testing::internal::CaptureStderr();
    EXPECT_EQ(reveal("/dl/saved.pdf"), refused);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[kestrova] could not show a download in its folder: no file manager\n");
    // Only the single granted reveal ever reached the opener.
    EXPECT_EQ(host.opener().revealed(), std::vector<std::string>{"/dl/saved.pdf"});
}

// The name, identifier and version come from build data. toggle_maximize flips the fake window's
// maximized flag, and the monitor list is the fake host's single monitor.
TEST_F(HostBridge, application_and_window_queries_answer_what_they_know) {
    auto answer = [&](const char* command) { return rejection(host.invoke("shell", command)); };
    EXPECT_EQ(answer("host:app|name"), R"(<resolved "Kestrova">)");
    EXPECT_EQ(answer("host:app|version"), "<resolved \"" + std::string(APP_VERSION) + "\">");
    EXPECT_EQ(answer("host:app|identifier"), R"(<resolved "com.kestrova.desktop">)");
    EXPECT_EQ(answer("host:window|is_maximized"), "<resolved false>");
    EXPECT_EQ(answer("host:window|toggle_maximize"), "<resolved null>");
    EXPECT_EQ(answer("host:window|is_maximized"), "<resolved true>");
    EXPECT_EQ(answer("host:window|is_minimized"), "<resolved false>");
    EXPECT_EQ(
        answer("host:window|available_monitors"),
        R"(<resolved [{"name":"fake-monitor","position":{"x":0,"y":0},"scale_factor":1.0,"size":{"height":1080,"width":1920}}]>)");
}

// Arguments are type- and range-checked. A negative position is accepted but a negative width is
// out of range, a string where an integer is expected is refused, and a missing key is named in
// the error.
TEST_F(HostBridge, window_operation_arguments_are_read) {
    ASSERT_TRUE(
        host.grant_permissions("site", WORKSPACE, {"host:window:allow-set-size", "host:window:allow-set-position"}));
    EXPECT_TRUE(host.invoke("site", "host:window|set_size", {{"width", 640}, {"height", 480}})->outcome()->has_value());
    EXPECT_EQ(host.window("main")->size, (PhysicalSize{640, 480}));
    EXPECT_TRUE(host.invoke("site", "host:window|set_position", {{"x", -5}, {"y", 7}})->outcome()->has_value());
    EXPECT_EQ(host.window("main")->position, (PhysicalPosition{-5, 7}));
    EXPECT_EQ(rejection(host.invoke("site", "host:window|set_size", {{"width", -1}, {"height", 1}})),
              "invalid args `width` for command `host:window|set_size`: out of range");
    EXPECT_EQ(rejection(host.invoke("site", "host:window|set_position", {{"x", "1"}, {"y", 1}})),
              "invalid args `x` for command `host:window|set_position`: expected an integer");
    EXPECT_EQ(rejection(host.invoke("site", "host:window|set_size", {{"width", 1}})),
              "invalid args `height` for command `host:window|set_size`: missing required key height");
}

// ---- the fake's own drivers -----------------------------------------------------------------

TEST_F(HostBridge, prevented_close_keeps_the_window_and_its_views) {
    // fire_window_event returns the event after the handler has run, so prevent_close can be
    // checked. Once the handler is replaced with one that does nothing, the close goes through and
    // removes the window with both its views. Later calls then answer with "not found" errors.
    ASSERT_TRUE(host.set_window_event_handler("main", [](WindowEvent& event) {
        if (event.kind == WindowEventKind::CloseRequested) {
            event.prevent_close = true;
        }
    }));
    EXPECT_TRUE(host.fire_window_event("main", WindowEventKind::CloseRequested).prevent_close);
    EXPECT_TRUE(host.has_view("shell"));
    ASSERT_TRUE(host.set_window_event_handler("main", [](WindowEvent&) {}));
    host.fire_window_event("main", WindowEventKind::CloseRequested);
    EXPECT_FALSE(host.has_window("main"));
    EXPECT_FALSE(host.has_view("shell"));
    EXPECT_FALSE(host.has_view("site"));
    EXPECT_EQ(host.show_window("main").error(), "window not found");
    EXPECT_EQ(host.show_view("shell").error(), "view not found");
}

// A hidden view made to load when shown runs no page until one of the three things that
// starts a load happens; its late scripts are made then, once.
TEST(FakeHost, a_view_waiting_to_be_shown_loads_on_its_first_show_navigation_or_reload) {
    // A view is hidden and set to load when shown, and each case starts its load a different way.
    // The view's own url stays empty until then, though view_url already reports the page it will
    // load. Scripts evaluated before that are not kept.
    constexpr const char* PAGE = "kestrova-app://localhost/index.html";
    constexpr const char* OTHER = "kestrova-app://localhost/other.html";
    struct Case {
        const char* trigger;
        std::function<Result<void>(Host&)> start;
        const char* loads;
    };
    // Navigating loads the given page instead of the local one; showing and reloading load the
    // view's own page.
    const std::vector<Case> cases = {
        {"show", [](Host& h) { return h.show_view("later"); }, PAGE},
        {"navigate", [](Host& h) { return h.navigate_view("later", OTHER); }, OTHER},
        {"reload", [](Host& h) { return h.reload_view("later"); }, PAGE},
    };
    // A new host for each case, so the made counter and recorded navigations start from zero.
    for (const auto& c : cases) {
        FakeHost host;
        ASSERT_TRUE(host.create_window("main", {}));
        int made = 0;
        ViewOptions options = view_in("main", ViewUrl::local("index.html"));
        options.initialization_scripts = {"fixed"};
        options.visible = false;
        options.load_when_shown = true;
        // Runs at the first load, and its scripts are appended after the fixed initialization
        // scripts. The counter proves it runs only once.
        options.scripts_at_first_load = [&made] { return std::vector<std::string>{"late " + std::to_string(++made)}; };
        ASSERT_TRUE(host.create_view("later", options));

        EXPECT_EQ(host.view("later")->url, "") << c.trigger;
        EXPECT_EQ(host.view_url("later").value_or(""), PAGE) << c.trigger;
        ASSERT_TRUE(host.evaluate_script("later", "1"));
        EXPECT_TRUE(host.view("later")->scripts.empty()) << c.trigger;
        EXPECT_EQ(made, 0) << c.trigger;

        // After the trigger, hiding and showing again must record no navigation or reload, and
        // must not build the late scripts again.
        ASSERT_TRUE(c.start(host));
        EXPECT_EQ(host.view("later")->url, c.loads) << c.trigger;
        EXPECT_EQ(host.view("later")->options.initialization_scripts, (std::vector<std::string>{"fixed", "late 1"}))
            << c.trigger;
        // Loaded once: showing again starts nothing.
        ASSERT_TRUE(host.hide_view("later"));
        ASSERT_TRUE(host.show_view("later"));
        EXPECT_TRUE(host.view("later")->visible) << c.trigger;
        EXPECT_TRUE(host.view("later")->navigations.empty()) << c.trigger;
        EXPECT_EQ(host.view("later")->reloads, 0) << c.trigger;
        EXPECT_EQ(made, 1) << c.trigger;
    }

    // The wait is for hidden views only; a visible one loads at once.
    FakeHost host;
    ASSERT_TRUE(host.create_window("main", {}));
    ViewOptions shown = view_in("main", ViewUrl::local("index.html"));
    // load_when_shown has no effect on a visible view: it loads at creation.
    shown.load_when_shown = true;
    ASSERT_TRUE(host.create_view("shown", shown));
    EXPECT_EQ(host.view("shown")->url, PAGE);
}

// run() runs the setup on the main loop. The worker's call() blocks until its function has run on
// the main thread and hands back its result (42), and quit(42) ends run() with that status.
TEST(FakeHost, call_from_a_worker_waits_for_the_main_loop) {
    FakeHost host;
    std::atomic<bool> ran_on_main{false};
    int status = host.run([&](Host& h) -> Result<void> {
        std::thread([&h, &ran_on_main] {
            int value = h.call([&] {
                ran_on_main = h.is_main_thread();
                return 42;
            });
            h.quit(value);
        }).detach();
        return {};
    });
    EXPECT_EQ(status, 42);
    EXPECT_TRUE(ran_on_main);
}

// An exception thrown by the function on the main thread is rethrown in the worker that called
// call(). The worker then quits with 7.
TEST(FakeHost, what_the_main_thread_throws_reaches_the_waiting_worker) {
    FakeHost host;
    std::string caught;
    int status = host.run([&](Host& h) -> Result<void> {
        std::thread([&h, &caught] {
            try {
                h.call([]() -> int { throw std::runtime_error("no such window"); });
            } catch (const std::runtime_error& error) {
                caught = error.what();
            }
            h.quit(7);
        }).detach();
        return {};
    });
    EXPECT_EQ(status, 7);
    EXPECT_EQ(caught, "no such window");
}

// Window calls made on a worker run on the main loop, so the close handler runs there. Status 5
// means the handler kept the window, 3 that it closed, and 2 that setup failed.
TEST(FakeHost, window_calls_from_a_worker_are_posted_to_the_main_loop) {
    FakeHost host;
    std::atomic<bool> handler_on_main{false};
    int status = host.run([&](Host& h) -> Result<void> {
        std::thread([&h, &handler_on_main] {
            if (!h.create_window("w", {}) || !h.set_window_event_handler("w", [&](WindowEvent& event) {
                    if (event.kind == WindowEventKind::CloseRequested) {
                        handler_on_main = h.is_main_thread();
                        event.prevent_close = true;
                    }
                })) {
                h.quit(2);
                return;
            }
            (void)h.request_close_window("w");
            h.quit(h.has_window("w") ? 5 : 3);
        }).detach();
        return {};
    });
    EXPECT_EQ(status, 5);
    EXPECT_TRUE(handler_on_main);
}

// close_window gives window a's handler only Destroyed, not CloseRequested, and takes view v with
// it. The run goes on while window b remains. b has no handler, so its close request destroys it,
// and the run ends with status 0.
TEST(FakeHost, a_destroyed_window_tells_its_handler_and_the_last_one_ends_the_run) {
    FakeHost host;
    ASSERT_TRUE(host.create_window("a", {}));
    ASSERT_TRUE(host.create_window("b", {}));
    ASSERT_TRUE(host.create_view("v", view_in("a", ViewUrl::local("index.html"))));
    std::vector<WindowEventKind> heard;
    ASSERT_TRUE(host.set_window_event_handler("a", [&](WindowEvent& event) { heard.push_back(event.kind); }));
    ASSERT_TRUE(host.close_window("a"));
    EXPECT_EQ(heard, std::vector<WindowEventKind>{WindowEventKind::Destroyed});
    EXPECT_FALSE(host.has_view("v"));
    EXPECT_EQ(host.quit_status(), std::nullopt);
    host.fire_window_event("b", WindowEventKind::CloseRequested);
    EXPECT_EQ(host.quit_status(), 0);
}

// A setup that returns an error makes run() end with status 1.
TEST(FakeHost, failed_setup_ends_the_run) {
    FakeHost host;
    EXPECT_EQ(host.run([](Host&) -> Result<void> { return make_error("no tray"); }), 1);
}

// missing_services lists the desktop services the host fails to hand out; the list must be empty.
TEST(FakeHost, hands_out_every_desktop_service) {
    FakeHost host;
    EXPECT_EQ(testing_support::missing_services(host.services()), std::vector<std::string>{});
}

// A failure is injected by operation name and returned as that operation's error until cleared.
// The journal still records both attempts, the failed one included.
TEST(FakeHost, injected_failures) {
    FakeHost host;
    host.fail("create_window", "no display");
    EXPECT_EQ(host.create_window("main", {}).error(), "no display");
    host.clear_failures();
    EXPECT_TRUE(host.create_window("main", {}));
    EXPECT_EQ(host.journal(), (std::vector<std::string>{"create_window main", "create_window main"}));
}

// With no app theme set, the window follows the system theme; an app theme set later takes
// precedence over it.
TEST(FakeHost, window_theme_follows_the_app_theme) {
    FakeHost host;
    ASSERT_TRUE(host.create_window("main", {}));
    host.theme().set_system_theme(Theme::Dark);
    EXPECT_EQ(*host.window_theme("main"), Theme::Dark);
    host.theme().set_app_theme(AppTheme::Light);
    EXPECT_EQ(*host.window_theme("main"), Theme::Light);
}

}  // namespace
}  // namespace kestrova::host
