// The real host under a display (Xvfb in CI): pages call commands over the bridge, events
// reach listeners, and the permission check holds for other origins and for frames.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/app_indicator_tray.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/theme.h"
#include "support/image/png.h"
#include "tests/e2e/web_processes.h"
#include "tests/unit/missing_services.h"

// Last: Xlib's macros (None among them) would clash with names in the headers above.
#include <gdk/gdkx.h>

namespace kestrova::host {
namespace {

// Pages report what they saw by loading this in a new frame (one frame per report, so that
// reports made in one go do not replace each other); the navigation handler reads the report
// and cancels. This channel needs no permission, so refused pages can use it too.
constexpr std::string_view REPORT_PREFIX = "https://report.invalid/#";

// Every test page begins with this script. `report` turns a value into JSON, percent-encodes it
// into the fragment of the report address and loads that address in a hidden frame, which the
// navigation handler in add_view catches and cancels. `ipc` is bound to whatever bridge the page
// was given. The address is spelled out again here, so it must stay equal to REPORT_PREFIX.
const char* REPORT_JS = R"(
function report(value) {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = 'https://report.invalid/#' + encodeURIComponent(JSON.stringify(value));
  document.documentElement.appendChild(frame);
}
const ipc = window.__KESTROVA_IPC__;
)";

// Builds a whole document whose head script is REPORT_JS followed by the test's own script, so
// every page can call report and ipc from its first line. The script runs in the head, before the
// body is parsed. The body is inserted verbatim, which lets a test add frames of its own.
std::string page(const std::string& script, const std::string& body = "") {
    return "<!doctype html><html><head><title>t</title><script>" + std::string(REPORT_JS) + script +
           "</script></head><body>" + body + "</body></html>";
}

// Takes the text after the prefix and percent-decodes it with GLib. The caller must already have
// checked that the address starts with REPORT_PREFIX. When GLib cannot decode the text it returns
// null, and that becomes an empty string. The parse in add_view then stores it as a discarded JSON
// value, not as a report that matches anything.
std::string decode_report(std::string_view url) {
    std::string encoded(url.substr(REPORT_PREFIX.size()));
    char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
    std::string text = decoded ? decoded : "";
    g_free(decoded);
    return text;
}

// One run of the real host: serves `pages` at the local origin, answers commands with
// `on_command`, and collects reports until `done` says so.
class HostRun {
public:
    // Pages keyed by request path with a leading slash, such as "/index.html", while views name
    // them as ViewUrl::local("index.html"). A path that has no entry here is not served: the asset
    // callback returns nothing for it.
    std::map<std::string, std::string> pages;
    // Called once with the host from inside host->run, where a test creates its windows and views.
    // run calls it without checking, so every test must set it before calling run.
    std::function<void(Host&)> setup;
    // Return true to resolve the call with {"echo": args}; false lets the host answer "not found".
    std::function<bool(const InvokeRequest&)> on_command = [](const InvokeRequest&) { return true; };
    // When set, settles each found call in place of the echo.
    std::function<void(const InvokeRequest&, const Responder&)> settle;
    // Asked after every report is recorded; once it returns true the host quits with status 0. A
    // test may leave it empty and end the run by quitting the host itself, as the close test does.
    std::function<bool(const std::vector<nlohmann::json>&)> done;
    // Called with each parsed report before done is asked. A test can react here, for example by
    // showing a view or emitting an event, and done then already sees the effects.
    std::function<void(Host&, const nlohmann::json&)> on_report;

    // Every report in the order its navigation arrived. Text that did not parse is stored too, as
    // a discarded JSON value.
    std::vector<nlohmann::json> reports;
    // Every call that reached the invoke handler, recorded before on_command decides, so calls
    // answered "not found" are listed as well. Calls refused by the permission check never reach
    // the handler and are never listed.
    std::vector<InvokeRequest> requests;
    // Created inside run. It stays empty until run starts, so setup, on_report and the handlers
    // only ever meet a live host.
    std::unique_ptr<Host> host;

    // Views created through this get the report channel.
    Result<void> add_view(std::string label, const ViewOptions& options) {
        // Creates the view first and installs the report channel only if that worked. On failure
        // the error is returned and no handler is installed.
        auto created = host->create_view(label, options);
        if (!created) {
            return created;
        }
        // Ordinary navigations are allowed (true). A navigation to a report address is decoded,
        // recorded, passed to on_report, checked against done, and then cancelled (false), so the
        // hidden frame never loads anything.
        return host->set_navigation_handler(label, [this](const host::NavigationRequest& request) {
            const std::string& url = request.url;
            if (url.substr(0, REPORT_PREFIX.size()) != REPORT_PREFIX) {
                return true;
            }
            // Parses without throwing, so a broken report is recorded instead of tearing down the
            // loop from inside a GTK callback.
            auto report = nlohmann::json::parse(decode_report(url), nullptr, false);
            reports.push_back(report);
            if (on_report) {
                on_report(*host, report);
            }
            // done is checked after the new report has been pushed, so count_reached(1) quits on
            // the very first report.
            if (done && done(reports)) {
                host->quit(0);
            }
            return false;
        });
    }

    // Runs until `done`, or fails after a generous limit so a broken page cannot hang CI.
    void run() {
        HostConfig config;
        config.ephemeral_storage = true;
        // Serves each known path with the type text/html and whatever text the test stored. An
        // unknown path returns nothing.
        config.assets = [this](std::string_view path) -> std::optional<LocalAsset> {
            auto it = pages.find(std::string(path));
            if (it == pages.end()) {
                return std::nullopt;
            }
            return LocalAsset{"text/html", it->second};
        };
        auto created = gtk::create_host(std::move(config));
        ASSERT_TRUE(created) << created.error();
        host = std::move(created).value();
        // Each call is recorded first. If on_command refuses it, the handler returns false and the
        // host answers "not found". A settle callback, when set, answers in place of the echo.
        // Otherwise the call resolves to its arguments and the calling view's label, for example
        // {"echo":{"patch":{"a":1,"b":2}},"view":"shell"}.
        host->set_invoke_handler([this](InvokeRequest request, Responder responder) {
            requests.push_back(request);
            if (!on_command(request)) {
                return false;
            }
            if (settle) {
                settle(request, responder);
                return true;
            }
            responder.resolve_json({{"echo", request.args}, {"view", request.view.label}});
            return true;
        });
        // A 60-second guard that quits with status 2 if the pages never satisfy done. It returns
        // G_SOURCE_REMOVE, so once it has fired the source is already gone. That is why the source
        // is removed below only when the status is not 2.
        guint limit = g_timeout_add_seconds(
            60,
            [](gpointer data) -> gboolean {
                static_cast<Host*>(data)->quit(2);
                return G_SOURCE_REMOVE;
            },
            host.get());
        // Runs setup inside the host's own start, then the loop. The result is the status handed
        // to quit: 0 from done or from a test, 2 from the guard.
        int status = host->run([this](Host& h) -> Result<void> {
            setup(h);
            return {};
        });
        if (status != 2) {
            g_source_remove(limit);
        }
        // Any status other than 0 fails the test and prints the reports collected so far, to show
        // how far the pages got.
        ASSERT_EQ(status, 0) << "the pages did not report in time; reports so far: " << nlohmann::json(reports).dump();
    }

    // Releases the host explicitly, while the pages, the callbacks and the records that its
    // handlers reach through this object are all still alive.
    ~HostRun() { host.reset(); }
};

// Serves one page over HTTP on 127.0.0.1, for a remote origin the test controls.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string page) : m_page(std::move(page)) {
        // The service handles up to two connections at once on its own threads.
        m_service = g_threaded_socket_service_new(2);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
        if (bound) {
            m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
        g_object_unref(address);
        g_object_unref(loopback);
        // For each accepted connection, "run" calls serve on a worker thread with this object as
        // its data. The destructor stops the service before the object goes away.
        g_signal_connect(m_service, "run", G_CALLBACK(&LoopbackServer::serve), this);
        g_socket_service_start(m_service);
    }
    // Stops accepting, closes the listening socket, then drops the service. This order means no
    // worker starts serve on an object that is being destroyed.
    ~LoopbackServer() {
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_object_unref(m_service);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    // Reads until the blank line that ends the headers. If the peer closes or an error occurs
    // first, the connection is dropped without a reply. Any request except one for the favicon
    // gets the page with status 200. A favicon request gets a 404 with an empty body. Every reply
    // carries its length and Connection: close, and the stream is closed after it is written. Only
    // m_page is read, and it never changes after construction.
    static gboolean serve(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
            if (n <= 0) {
                return TRUE;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // rfind with start 0 can only match at position 0, so this is a prefix test on the request
        // line.
        bool favicon = request.rfind("GET /favicon", 0) == 0;
        std::string body = favicon ? "" : self->m_page;
        std::string response =
            std::string(favicon ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
            "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
    }

    std::string m_page;
    GSocketService* m_service = nullptr;
    guint16 m_port = 0;
};

// A view of 640×480 in the named window, loading url. The window must already exist when the view
// is created.
ViewOptions view_of(std::string window, ViewUrl url) {
    ViewOptions options;
    options.window = std::move(window);
    options.url = std::move(url);
    options.size = {640, 480};
    return options;
}

// A window with the given title and an inner size of 640×480. Visibility is left at the default,
// so callers hide it themselves where a test needs that.
WindowOptions window_titled(std::string title) {
    WindowOptions options;
    options.title = std::move(title);
    options.inner_size = {640, 480};
    return options;
}

// A done predicate that holds once at least n reports have come in, whatever they contain.
auto count_reached(std::size_t n) {
    return [n](const std::vector<nlohmann::json>& reports) { return reports.size() >= n; };
}

// The page reports the label and window the bridge gives it together with the echoed answer. The
// requests check then confirms the host saw exactly one call, naming the command and the shell
// view.
TEST(HostE2e, local_page_calls_a_command_and_gets_its_result) {
    HostRun run;
    run.pages["/index.html"] = page(R"(
      ipc.invoke('get_shell_config', {patch: {b: 2, a: 1}}).then(
        (value) => report({label: ipc.label, window: ipc.window, value}),
        (error) => report({error}));
    )");
    // The window is made before its view, because the view names the window it lives in.
    run.setup = [&](Host& host) {
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    run.done = count_reached(1);
    run.run();
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], nlohmann::json::parse(R"({"label":"shell","window":"main",
        "value":{"echo":{"patch":{"a":1,"b":2}},"view":"shell"}})"));
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(run.requests[0].command, "get_shell_config");
    EXPECT_EQ(run.requests[0].view.label, "shell");
}

// The local pages' views share one web process, each made related to one that stands; the
// remote page's view has its own. A related view keeps its own bridge (its calls name it) and
// is served the local files. A hidden view made to load when shown runs nothing until then.
TEST(HostE2e, local_views_share_one_web_process_and_a_waiting_view_loads_when_shown) {
    HostRun run;
    LoopbackServer remote(page("report({view: 'site'});"));
    run.pages["/index.html"] = page(R"(
      ipc.invoke('get_shell_config').then((value) => report({label: ipc.label, value}), (error) => report({error}));
    )");
    // The web processes that already exist before this host makes any. ours counts only processes
    // not in this set, so processes left over from earlier tests are not counted.
    const std::set<std::string> earlier = e2e::web_processes_of(::getpid());
    auto ours = [&earlier] {
        std::size_t n = 0;
        for (const auto& pid : e2e::web_processes_of(::getpid())) {
            n += earlier.contains(pid) ? 0 : 1;
        }
        return n;
    };
    // Sampled when the palette and the site have both reported, just before the shell view is
    // shown.
    std::size_t while_waiting = 0;
    std::size_t after = 0;
    std::vector<std::string> callers_before_shown;
    run.setup = [&](Host& host) {
        WindowOptions hidden = window_titled("palette");
        hidden.visible = false;
        ASSERT_TRUE(host.create_window("palette", hidden));
        ASSERT_TRUE(run.add_view("palette", view_of("palette", ViewUrl::local("index.html"))));
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ViewOptions later = view_of("main", ViewUrl::local("index.html"));
        later.visible = false;
        later.load_when_shown = true;
        ASSERT_TRUE(run.add_view("shell", later));
        ASSERT_TRUE(run.add_view("site", view_of("main", ViewUrl::external(remote.origin() + "/"))));
    };
    // At the second report, the palette and the site have loaded and the waiting shell has not.
    // The test counts processes, records which views have made calls so far, then shows the shell,
    // which only now starts loading.
    run.on_report = [&](Host& host, const nlohmann::json&) {
        if (run.reports.size() == 2) {
            while_waiting = ours();
            for (const auto& request : run.requests) {
                callers_before_shown.push_back(request.view.label);
            }
            EXPECT_TRUE(host.show_view("shell"));
        }
    };
    // Sampled at every report, so after holds the count taken when the third report, the shell's,
    // arrives.
    run.done = [&](const std::vector<nlohmann::json>& reports) {
        after = ours();
        return reports.size() >= 3;
    };
    run.run();
    // The site page makes no call and the shell has not loaded yet, so only the palette can appear
    // here.
    EXPECT_EQ(callers_before_shown, std::vector<std::string>{"palette"});
    std::vector<nlohmann::json> reports = run.reports;
    // Reports can arrive in any order, so they are sorted to compare against a fixed list.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(nlohmann::json(reports), nlohmann::json::parse(R"([
        {"label": "palette", "value": {"echo": {}, "view": "palette"}},
        {"label": "shell", "value": {"echo": {}, "view": "shell"}},
        {"view": "site"}])"));
    EXPECT_EQ(while_waiting, 2u) << "the palette's and the site's";
    EXPECT_EQ(after, 2u) << "the shell's page joined the palette's process";
}

// Three names are refused by the permission check before any handler runs. session_info passes
// that check, but on_command refuses it, so the host answers "not found". Both refusals reach the
// page as plain error texts.
TEST(HostE2e, refusals_reach_the_page_as_texts) {
    HostRun run;
    run.pages["/index.html"] = page(R"(
      const results = {};
      const calls = [
        ['misspelt', 'Get_Shell_Config'],
        ['unknown', 'no_such_command'],
        ['minimise', 'host:window|minimize'],
        ['handled_elsewhere', 'session_info'],
      ];
      Promise.all(calls.map(([name, command]) => ipc.invoke(command).then(
          (value) => { results[name] = {value}; },
          (error) => { results[name] = {error}; })))
        .then(() => report(results));
    )");
    run.on_command = [](const InvokeRequest& request) { return request.command != "session_info"; };
    run.setup = [&](Host& host) {
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    run.done = count_reached(1);
    run.run();
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], nlohmann::json::parse(R"({
        "misspelt": {"error": "Command Get_Shell_Config not allowed by ACL"},
        "unknown": {"error": "Command no_such_command not allowed by ACL"},
        "minimise": {"error": "Command host:window|minimize not allowed by ACL"},
        "handled_elsewhere": {"error": "Command session_info not found"}})"));
}

// Replies a handler gives, by the name the page passes as `reply`.
struct CannedReply {
    // Whether the handler resolves or rejects the call.
    bool ok;
    // For a resolve, JSON text that the host hands to the page as the value; for a reject, the
    // error text itself.
    std::string text;
};

// Calls get_shell_config once per name in `replies`, and reports what each promise settled
// with; the handler answers each call with the reply of that name.
void run_canned_replies(const std::map<std::string, CannedReply>& replies, nlohmann::json& seen) {
    nlohmann::json names = nlohmann::json::array();
    for (const auto& [name, reply] : replies) {
        names.push_back(name);
    }
    HostRun run;
    run.pages["/index.html"] = page("const names = " + names.dump() + R"(;
      const results = {};
      Promise.all(names.map((name) => ipc.invoke('get_shell_config', {reply: name}).then(
          (value) => { results[name] = {value}; },
          (error) => { results[name] = {error}; })))
        .then(() => report(results));
    )");
    // Settles each call from the canned table in place of the usual echo.
    run.settle = [&](const InvokeRequest& request, const Responder& responder) {
        auto it = replies.find(request.args.value("reply", ""));
        if (it == replies.end()) {
            responder.reject("no such reply");
        } else if (it->second.ok) {
            responder.resolve(it->second.text);
        } else {
            responder.reject(it->second.text);
        }
    };
    run.setup = [&](Host& host) {
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    run.done = count_reached(1);
    run.run();
    ASSERT_EQ(run.reports.size(), 1u);
    seen = run.reports[0];
}

// A lone invalid byte, and a multi-byte sequence cut off at the end, each arrive as one
// replacement character U+FFFD. This holds for rejections and for resolved JSON text alike.
TEST(HostE2e, replies_with_bytes_that_are_not_utf8_reach_the_page_repaired) {
    nlohmann::json seen;
    run_canned_replies(
        {
            {"rejected", {false, "bad \xff byte"}},
            {"rejected_cut_sequence", {false, "cut \xe2\x82"}},
            {"resolved", {true, "\"bad \xff byte\""}},
        },
        seen);
    EXPECT_EQ(seen, nlohmann::json::parse(R"({
        "rejected": {"error": "bad \uFFFD byte"},
        "rejected_cut_sequence": {"error": "cut \uFFFD"},
        "resolved": {"value": "bad \uFFFD byte"}})"));
}

// The length 12 is passed because the char-pointer constructor would stop at the NUL: "before" (6)
// + NUL (1) + "after" (5) = 12. Both ways of answering must carry the NUL through to the page.
TEST(HostE2e, replies_holding_a_nul_reach_the_page_whole) {
    nlohmann::json seen;
    run_canned_replies(
        {
            {"resolved", {true, R"("a\u0000b")"}},
            {"rejected", {false, std::string("before\0after", 12)}},
        },
        seen);
    EXPECT_EQ(seen, nlohmann::json::parse(R"({
        "resolved": {"value": "a\u0000b"},
        "rejected": {"error": "before\u0000after"}})"));
}

// Two refusals. A page at another origin gets the bridge but every call is refused. A frame gets
// no bridge script, and its direct post to the message handler lacks the view's key, so the reply
// is the raw refusal text. Neither call ever reaches the invoke handler.
TEST(HostE2e, other_origin_and_frames_are_refused_with_the_acl_text) {
    HostRun run;
    // The same page served from another origin of the same scheme is not the local origin.
    run.pages["/other.html"] = page(R"(
      ipc.invoke('get_shell_config', {}).then((value) => report({where: 'other', bridge: !!ipc, value}),
                                             (error) => report({where: 'other', bridge: !!ipc, error}));
    )");
    // A frame gets no bridge script; posting to the handler itself lacks the view's key.
    run.pages["/framed.html"] = page(R"(
      window.addEventListener('message', (event) => report(event.data));
    )",
                                     R"(<iframe srcdoc="<script>
        const sent = window.webkit.messageHandlers.kestrova.postMessage(
          JSON.stringify({c: 'get_shell_config', a: {}, b: false}));
        sent.then((reply) => parent.postMessage({where: 'frame', bridge: typeof window.__KESTROVA_IPC__, reply}, '*'));
      </script>"></iframe>)");
    // The shell view loads the other page from an external address under another host name, so its
    // origin differs from the local origin even though the scheme may be the same.
    run.setup = [&](Host& host) {
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::external("kestrova-app://elsewhere/other.html"))));
        ASSERT_TRUE(run.add_view("palette", view_of("main", ViewUrl::local("framed.html"))));
    };
    run.done = count_reached(2);
    run.run();
    std::vector<nlohmann::json> expected = {
        nlohmann::json::parse(
            R"({"where":"other","bridge":true,"error":"Command get_shell_config not allowed by ACL"})"),
        nlohmann::json::parse(
            R"({"where":"frame","bridge":"undefined","reply":"0Command get_shell_config not allowed by ACL"})"),
    };
    for (const auto& report : expected) {
        EXPECT_NE(std::find(run.reports.begin(), run.reports.end(), report), run.reports.end()) << report.dump();
    }
    // Both calls were stopped before the invoke handler, so nothing was recorded.
    EXPECT_TRUE(run.requests.empty());
}

TEST(HostE2e, native_event_reaches_a_listener_and_page_events_cannot_pose_as_the_shell) {
    HostRun run;
    // The shell page listens; once both listeners stand it says so.
    run.pages["/shell.html"] = page(R"(
      const heard = (e) => report({heard: e.event, payload: e.payload, source: e.source});
      Promise.all([ipc.listen('shell://route', heard), ipc.listen('workspace-note', heard)])
        .then(() => {
          // Without the view's key nothing in the page can hand its listeners an event.
          ipc.__deliver('a guess', 'shell://route', {route: 'settings'}, 'native');
          report({ready: 'shell'});
        });
    )");
    // The palette page speaks only when told to.
    run.pages["/palette.html"] = page(R"(
      ipc.listen('go', () => {
        ipc.emit('shell://route', {route: 'settings', reason: 'forged'})
          .then(() => ipc.emitTo('shell', 'shell://route', {route: 'settings', reason: 'forged too'}))
          .then(() => ipc.emit('workspace-note', 1))
          .then(() => report({sent: true}), (error) => report({error}));
      }).then(() => report({ready: 'palette'}));
    )");
    // Counts the two "ready" reports. The palette is told to emit only after both pages listen, so
    // no event is lost to a listener that is not yet in place.
    int ready = 0;
    // When both pages are ready the palette is sent "go". When the palette says it has finished
    // sending, the host sends the genuine route event to the shell, and hearing that event ends
    // the run.
    run.on_report = [&](Host& host, const nlohmann::json& report) {
        if (report.contains("ready") && ++ready == 2) {
            host.emit_to("palette", "go", "null");
        }
        if (report.contains("sent")) {
            host.emit_to("shell", "shell://route", R"({"route":"workspace","reason":null})");
        }
    };
    run.setup = [&](Host& host) {
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("shell.html"))));
        ASSERT_TRUE(host.create_window("palette", window_titled("palette")));
        ASSERT_TRUE(run.add_view("palette", view_of("palette", ViewUrl::local("palette.html"))));
    };
    run.done = [](const std::vector<nlohmann::json>& reports) {
        return std::any_of(reports.begin(), reports.end(),
                           [](const auto& r) { return r.contains("heard") && r["heard"] == "shell://route"; });
    };
    run.run();
    std::vector<nlohmann::json> heard;
    for (const auto& report : run.reports) {
        if (report.contains("heard")) {
            heard.push_back(report);
        }
    }
    // Ordered: the page's note arrives before the shell's own route, which the test sent
    // only after the palette had finished emitting.
    EXPECT_EQ(nlohmann::json(heard), nlohmann::json::parse(R"([
        {"heard":"workspace-note","payload":1,"source":{"view":"palette"}},
        {"heard":"shell://route","payload":{"route":"workspace","reason":null},"source":"native"}])"));
}

// The workspace page on a real remote origin is granted report_theme and events, but not
// get_shell_config. Events it emits under the shell's or the palette's names must not reach either
// page. Its own event reaches both, marked as coming from the site.
TEST(HostE2e, remote_page_gets_only_its_granted_commands_and_cannot_speak_for_the_shell) {
    HostRun run;
    // The workspace page: one granted command, one that is not, then events with the
    // shell's names and one of its own.
    LoopbackServer workspace(page(R"(
      const results = {};
      ipc.invoke('report_theme', {mode: 'dark', dark: true}).then((value) => { results.granted = {value}; },
                                                                  (error) => { results.granted = {error}; })
        .then(() => ipc.invoke('get_shell_config'))
        .then((value) => { results.refused = {value}; }, (error) => { results.refused = {error}; })
        .then(() => ipc.emit('shell://route', {route: 'settings'}))
        .then(() => ipc.emitTo('palette', 'palette://prefill', {title: 'forged'}))
        .then(() => ipc.emit('workspace-note', 'hello'))
        .then(() => report(results), (error) => report({error}));
    )"));
    run.pages["/index.html"] = page(R"(
      const heard = (e) => report({heard: e.event, payload: e.payload, source: e.source});
      Promise.all(['shell://route', 'palette://prefill', 'workspace-note'].map((name) => ipc.listen(name, heard)))
        .then(() => report({ready: ipc.label}));
    )");
    // Only after both local pages listen does the test grant the site its permissions and then
    // create its view. Granting first means the page's first calls are already covered.
    int ready = 0;
    run.on_report = [&](Host& host, const nlohmann::json& report) {
        if (report.contains("ready") && ++ready == 2) {
            ASSERT_TRUE(host.grant_permissions("site", workspace.origin(),
                                               {"host:event:default", "allow-report-theme", "allow-set-auth-token"}));
            ASSERT_TRUE(run.add_view("site", view_of("main", ViewUrl::external(workspace.origin() + "/"))));
        }
    };
    run.setup = [&](Host& host) {
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
        ASSERT_TRUE(host.create_window("palette", window_titled("palette")));
        ASSERT_TRUE(run.add_view("palette", view_of("palette", ViewUrl::local("index.html"))));
    };
    // Ends when the site's results have arrived and at least two events have been heard, one in
    // each local page.
    run.done = [](const std::vector<nlohmann::json>& reports) {
        auto heard = std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.contains("heard"); });
        auto finished =
            std::any_of(reports.begin(), reports.end(), [](const auto& r) { return r.contains("granted"); });
        return finished && heard >= 2;
    };
    run.run();
    std::vector<nlohmann::json> heard;
    nlohmann::json results;
    for (const auto& report : run.reports) {
        if (report.contains("heard")) {
            heard.push_back(report);
        } else if (report.contains("granted")) {
            results = report;
        }
    }
    // report_theme resolves with the usual echo, naming the site view. get_shell_config gets the
    // ACL text. allow-set-auth-token is granted but never used by this page.
    EXPECT_EQ(results, nlohmann::json::parse(R"({
        "granted": {"value": {"echo": {"dark": true, "mode": "dark"}, "view": "site"}},
        "refused": {"error": "Command get_shell_config not allowed by ACL"}})"));
    // Both local pages hear the workspace's own event, marked as the site's, and nothing else.
    std::sort(heard.begin(), heard.end());
    auto note = nlohmann::json::parse(R"({"heard":"workspace-note","payload":"hello","source":{"view":"site"}})");
    EXPECT_EQ(nlohmann::json(heard), nlohmann::json::array({note, note}));
}

// Runs the main loop until `ready` holds or `limit` passes; whether it holds.
bool spin_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Only the single-instance service is expected to be missing from the host's services.
TEST(HostE2e, hands_out_every_desktop_service) {
    HostConfig config;
    config.ephemeral_storage = true;
    auto created = gtk::create_host(std::move(config));
    ASSERT_TRUE(created) << created.error();
    // The program makes its single-instance service before any host.
    EXPECT_EQ(testing_support::missing_services((*created)->services()), std::vector<std::string>{"single_instance"});
}

// The app theme is set to Dark before the window exists. The window then reports Dark at its
// creation, and the page's colour-scheme query already matches dark on its first run.
TEST(HostE2e, theme_is_applied_before_the_first_window) {
    HostRun run;
    run.pages["/index.html"] = page(R"(
      report({dark: matchMedia('(prefers-color-scheme: dark)').matches});
    )");
    std::optional<Theme> theme_at_creation;
    run.setup = [&](Host& host) {
        host.services().theme->set_app_theme(AppTheme::Dark);
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        auto theme = host.window_theme("main");
        ASSERT_TRUE(theme);
        theme_at_creation = *theme;
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    run.done = count_reached(1);
    run.run();
    EXPECT_EQ(theme_at_creation, Theme::Dark);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0], nlohmann::json::parse(R"({"dark":true})"));
}

// Counts GTK's prefer-dark notifications while the app theme is switched. shown matches what is
// already displayed, and other is its opposite. The trace is System 0, shown 0, System 0, other 1,
// other again 1, back to System 2, so only real changes of what is shown touch the setting.
TEST(HostE2e, the_theme_is_set_only_when_it_changes) {
    HostRun run;
    run.pages["/index.html"] = page("report({});");
    std::vector<int> sets;
    run.setup = [&](Host& host) {
        // What System shows is settled once the desktop has answered.
        auto& theme = dynamic_cast<gtk::GtkTheme&>(*host.services().theme);
        // effective_theme is read only once the desktop has answered, so shown reflects the
        // settled look and is not an early guess.
        ASSERT_TRUE(spin_until([&] { return theme.desktop_answered(); })) << "the desktop's answer never came";
        int count = 0;
        GtkSettings* settings = gtk_settings_get_default();
        // The callback's data points at count, a local of this lambda, so the handler is
        // disconnected before the lambda returns.
        gulong handler = g_signal_connect(
            settings, "notify::gtk-application-prefer-dark-theme",
            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { ++*static_cast<int*>(data); }), &count);
        const AppTheme shown =
            host.services().theme->effective_theme() == Theme::Dark ? AppTheme::Dark : AppTheme::Light;
        const AppTheme other = shown == AppTheme::Dark ? AppTheme::Light : AppTheme::Dark;
        for (AppTheme theme : {AppTheme::System, shown, AppTheme::System, other, other, AppTheme::System}) {
            host.services().theme->set_app_theme(theme);
            sets.push_back(count);
        }
        g_signal_handler_disconnect(settings, handler);
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    run.done = count_reached(1);
    run.run();
    EXPECT_EQ(sets, (std::vector<int>{0, 0, 0, 1, 1, 2}));
}

// The page says whether it is dark as it loads and again at every change.
const char* DARK_REPORTS = R"(
  const dark = matchMedia('(prefers-color-scheme: dark)');
  report({dark: dark.matches});
  dark.addEventListener('change', (event) => report({dark: event.matches}));
)";

// GNOME's colour-scheme setting kept in memory, or why the test cannot use it.
std::optional<std::string> memory_desktop_settings_missing() {
    // Only with settings kept in memory: the test must not change the desktop it runs on.
    if (g_strcmp0(g_getenv("GSETTINGS_BACKEND"), "memory") != 0) {
        // Without the memory backend the test would rewrite the colour scheme of the desktop it
        // runs on, so it is skipped.
        return "needs GSETTINGS_BACKEND=memory";
    }
    // The schema is looked up recursively in the default source. A missing source, schema or key
    // means skipping rather than failing.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    const bool has_key = schema && g_settings_schema_has_key(schema, "color-scheme");
    if (schema) {
        g_settings_schema_unref(schema);
    }
    if (!has_key) {
        return "no desktop colour-scheme setting here";
    }
    return std::nullopt;
}

// With no settings portal running, the desktop's answer is GNOME's setting: a window made once
// it is in shows it from the start, and its changes follow.
TEST(HostE2e, system_theme_follows_the_desktop_setting) {
    if (auto missing = memory_desktop_settings_missing()) {
        GTEST_SKIP() << *missing;
    }
    // The desktop is set to dark before the host exists, so the host's first read already sees
    // dark.
    GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(desktop, "color-scheme", "prefer-dark");

    HostRun run;
    run.pages["/index.html"] = page(DARK_REPORTS);
    std::optional<Theme> theme_at_creation;
    run.setup = [&](Host& host) {
        // Waits until the host has taken the desktop's answer. Only then is the window made, so
        // the window's theme at creation can be checked.
        ASSERT_TRUE(spin_until([&] { return host.services().theme->effective_theme() == Theme::Dark; }))
            << "the desktop's answer never came";
        host.services().theme->set_app_theme(AppTheme::System);
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        // A window theme that could not be read counts as Light, which fails the Dark check below.
        theme_at_creation = host.window_theme("main").value_or(Theme::Light);
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    // After the first dark report the desktop switches to light. The page's change listener then
    // reports false, and that second report ends the run.
    run.on_report = [&](Host&, const nlohmann::json& report) {
        if (report == nlohmann::json::parse(R"({"dark":true})")) {
            g_settings_set_string(desktop, "color-scheme", "prefer-light");
        }
    };
    run.done = count_reached(2);
    run.run();
    // Runs after run returns, including after a failed assertion inside run, so the key is reset
    // either way.
    g_settings_reset(desktop, "color-scheme");
    g_object_unref(desktop);
    EXPECT_EQ(theme_at_creation, Theme::Dark);
    EXPECT_EQ(nlohmann::json(run.reports), nlohmann::json::parse(R"([{"dark":true},{"dark":false}])"));
}

// A settings portal on the session bus, on a connection of its own, answering the colour
// scheme it is given (boxed twice, as older portals do) and announcing changes.
class FakeSettingsPortal {
public:
    // Opens a private connection to the session bus, not the shared one, so that this object alone
    // owns the portal name and its registration. Read answers with a variant holding a variant of
    // the scheme. If the bus address or the connection cannot be had, the constructor stops early
    // and running() is false.
    explicit FakeSettingsPortal(unsigned scheme) : m_scheme(scheme) {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) {
            return;
        }
        m_bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!m_bus) {
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"(<node>
          <interface name="org.freedesktop.portal.Settings">
            <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
              <arg type="v" direction="out"/></method>
            <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
          </interface></node>)",
                                                           nullptr);
        // Only the method-call slot is filled, and property access is left empty. The interface
        // declares only Read, so the method name is not checked.
        static const GDBusInterfaceVTable VTABLE = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data) {
                const gchar* name_space = nullptr;
                const gchar* key = nullptr;
                g_variant_get(parameters, "(&s&s)", &name_space, &key);
                // Any namespace and key other than appearance and color-scheme gets the NotFound
                // error.
                if (g_strcmp0(name_space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
                    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                               "no such setting");
                    return;
                }
                const unsigned scheme = static_cast<FakeSettingsPortal*>(data)->m_scheme;
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
            },
            nullptr,
            nullptr,
            {}};
        // Registered with this object as the callback data. The destructor unregisters it before
        // closing the connection.
        m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                     &VTABLE, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // With the do-not-queue flag the bus either makes this connection the primary owner, which
        // is reply 1, or refuses. Any other answer leaves m_owned false, and the test then skips.
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            m_owned = result == 1;  // the primary owner
            g_variant_unref(reply);
        }
    }
    ~FakeSettingsPortal() {
        if (m_bus) {
            if (m_object) {
                g_dbus_connection_unregister_object(m_bus, m_object);
            }
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }
    bool running() const { return m_owned; }
    // The new scheme is stored for later reads and announced with a single variant box. Flushing
    // makes the signal leave before the method returns, ahead of the test's next step.
    void change(unsigned scheme) {
        m_scheme = scheme;
        g_dbus_connection_emit_signal(
            m_bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
            g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)),
            nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

private:
    // Read by the method handler, which GDBus dispatches in the main context that was current at
    // registration, here the test's own loop.
    unsigned m_scheme;
    GDBusConnection* m_bus = nullptr;
    guint m_object = 0;
    bool m_owned = false;
};

// A running settings portal answers before GNOME's setting, and its changes follow.
TEST(HostE2e, system_theme_follows_the_settings_portal_first) {
    if (auto missing = memory_desktop_settings_missing()) {
        GTEST_SKIP() << *missing;
    }
    GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
    // The desktop says light while the portal says dark, so a dark window shows that the portal's
    // answer was taken first.
    g_settings_set_string(desktop, "color-scheme", "prefer-light");
    FakeSettingsPortal portal(1);  // dark
    // The desktop handle is released before skipping, because GTEST_SKIP returns from the test.
    if (!portal.running()) {
        g_object_unref(desktop);
        GTEST_SKIP() << "cannot own the portal's name on this session bus";
    }

    HostRun run;
    run.pages["/index.html"] = page(DARK_REPORTS);
    std::optional<Theme> theme_at_creation;
    run.setup = [&](Host& host) {
        ASSERT_TRUE(spin_until([&] { return host.services().theme->effective_theme() == Theme::Dark; }))
            << "the portal's answer never came";
        host.services().theme->set_app_theme(AppTheme::System);
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        theme_at_creation = host.window_theme("main").value_or(Theme::Light);
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    run.on_report = [&](Host&, const nlohmann::json& report) {
        if (report == nlohmann::json::parse(R"({"dark":true})")) {
            portal.change(2);  // light
        }
    };
    run.done = count_reached(2);
    run.run();
    g_settings_reset(desktop, "color-scheme");
    g_object_unref(desktop);
    EXPECT_EQ(theme_at_creation, Theme::Dark);
    EXPECT_EQ(nlohmann::json(run.reports), nlohmann::json::parse(R"([{"dark":true},{"dark":false}])"));
}

TEST(HostE2e, window_geometry_and_the_pages_own_window_operations) {
    HostRun run;
    // The palette page reads its window, then hides it.
    run.pages["/index.html"] = page(R"(
      const w = ipc.windowOps;
      Promise.all([w.isVisible(), w.innerSize(), w.outerPosition(), w.scaleFactor()])
        .then(([visible, size, position, scale]) => w.hide().then(() => w.isVisible())
          .then((after) => report({visible, size, position, scale, after})))
        .catch((error) => report({error}));
    )");
    // What the host believes after the page has hidden its own window. A missing answer counts as
    // still visible.
    std::optional<bool> visible_after;
    run.on_report = [&](Host& host, const nlohmann::json&) {
        visible_after = host.is_window_visible("palette").value_or(true);
    };
    run.setup = [&](Host& host) {
        WindowOptions options = window_titled("palette");
        options.inner_size = {660, 460};
        options.min_size = LogicalSize{520, 320};
        options.decorations = false;
        options.transparent = true;
        options.skip_taskbar = true;
        options.visible = false;
        ASSERT_TRUE(host.create_window("palette", options));
        // A window created hidden is not visible before anything shows it.
        EXPECT_EQ(host.is_window_visible("palette").value_or(true), false);
        ASSERT_TRUE(host.set_inner_size("palette", {700, 500}));
        ASSERT_TRUE(host.set_outer_position("palette", {40, 50}));
        ASSERT_TRUE(host.set_always_on_top("palette", true));
        ASSERT_TRUE(host.set_visible_on_all_workspaces("palette", true));
        ViewOptions view = view_of("palette", ViewUrl::local("index.html"));
        view.transparent = true;
        ASSERT_TRUE(run.add_view("palette", view));
        ASSERT_TRUE(host.show_window("palette"));
        ASSERT_TRUE(host.focus_window("palette"));
        // Unknown window and view names give these exact error texts instead of failing silently.
        EXPECT_EQ(host.show_window("nowhere").error(), "window not found");
        EXPECT_EQ(host.hide_view("nowhere").error(), "view not found");
    };
    run.done = count_reached(1);
    run.run();
    ASSERT_EQ(run.reports.size(), 1u);
    // The size set after creation (700×500) replaces the inner size it was created with (660×460).
    // The position is the one set while hidden. After hide, the page's own check reports false.
    EXPECT_EQ(run.reports[0], nlohmann::json::parse(R"({"visible":true,"size":{"width":700,"height":500},
        "position":{"x":40,"y":50},"scale":1.0,"after":false})"));
    EXPECT_EQ(visible_after, false);
}

TEST(HostE2e, page_close_goes_through_the_windows_close_request) {
    HostRun run;
    run.pages["/index.html"] = page(R"(
      ipc.windowOps.close().then(() => report({closed: 'asked'}), (error) => report({error}));
    )");
    // Counts close requests for the main window. The first one is prevented and the second is
    // allowed.
    int requests = 0;
    bool destroyed = false;
    run.setup = [&](Host& host) {
        // A second window keeps the loop alive whatever happens to the first.
        ASSERT_TRUE(host.create_window("other", window_titled("other")));
        ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
        // The run has no done, so it ends only through this quit when main is destroyed, or
        // through the 60-second guard.
        ASSERT_TRUE(host.set_window_event_handler("main", [&](WindowEvent& event) {
            if (event.kind == WindowEventKind::CloseRequested) {
                // Kept the first time, as "close keeps running" would keep it.
                event.prevent_close = ++requests == 1;
            } else if (event.kind == WindowEventKind::Destroyed) {
                destroyed = true;
                host.quit(0);
            }
        }));
        ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
    };
    // The first close was kept: ask again, and this time it goes.
    run.on_report = [&](Host& host, const nlohmann::json&) {
        EXPECT_TRUE(host.has_window("main"));
        EXPECT_TRUE(host.evaluate_script("shell", "ipc.windowOps.close()"));
    };
    run.run();
    EXPECT_EQ(run.reports, std::vector<nlohmann::json>{nlohmann::json::parse(R"({"closed":"asked"})")});
    // Exactly two requests: the page's close, which was kept, and the host-evaluated one, which
    // went through.
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(destroyed);
}

// A handler that does not fit its signal is refused with a critical message and never runs;
// every handler of the host, a window and its views (local and remote) is connected.
TEST(HostE2e, every_handler_of_a_window_and_its_views_fits_its_signal) {
    std::vector<std::string> refused;
    // Collects critical messages that mention "signal" while a window with a local and a remote
    // view runs. The inner block destroys the run and the server before the handler is removed, so
    // messages during teardown count as well.
    const guint log_handler = g_log_set_handler(
        nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            const std::string text = message ? message : "";
            if (text.find("signal") != std::string::npos) {
                static_cast<std::vector<std::string>*>(data)->push_back(text);
            }
        },
        &refused);
    {
        HostRun run;
        LoopbackServer remote(page("report({view: 'site'});"));
        run.pages["/index.html"] = page("report({view: ipc.label});");
        run.setup = [&](Host& host) {
            ASSERT_TRUE(host.create_window("main", window_titled("Kestrova")));
            ASSERT_TRUE(run.add_view("shell", view_of("main", ViewUrl::local("index.html"))));
            ASSERT_TRUE(run.add_view("site", view_of("main", ViewUrl::external(remote.origin() + "/"))));
        };
        run.done = count_reached(2);
        run.run();
    }
    g_log_remove_handler(nullptr, log_handler);
    EXPECT_EQ(refused, std::vector<std::string>{});
}

// ---- a hidden window painted unseen ----------------------------------------------------------

// What the X server says of a program's toplevel window.
struct XWindowState {
    // Read from the X server itself, not from GTK's idea of the window.
    bool mapped = false;
    // When set, the window manager does not place, decorate, focus or list the window.
    bool override_redirect = false;
    int x = 0;  // on the root window
    int y = 0;
    bool focused = false;
};

// Returns the last toplevel whose title matches, or null when none does. Only the list is freed;
// the windows in it are left as they are.
GtkWidget* toplevel_titled(std::string_view title) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        const gchar* name = gtk_window_get_title(GTK_WINDOW(item->data));
        if (name != nullptr && title == name) {
            found = GTK_WIDGET(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

// Asks X directly for the window's map state, override-redirect flag, position and whether it
// holds the input focus. Position is found by translating the window's origin to root coordinates.
// A window with no surface yet reads as unmapped at (0, 0).
XWindowState x_window_state(GtkWidget* window) {
    XWindowState state;
    GdkWindow* surface = gtk_widget_get_window(window);
    if (surface == nullptr) {
        return state;
    }
    Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
    const Window own = GDK_WINDOW_XID(surface);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, own, &attributes);
    state.mapped = attributes.map_state != IsUnmapped;
    state.override_redirect = attributes.override_redirect;
    Window child = None;
    XTranslateCoordinates(display, own, DefaultRootWindow(display), 0, 0, &state.x, &state.y, &child);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    state.focused = focus == own;
    return state;
}

// Runs `step` on the loop every 20 ms until it returns true.
void every_20_ms_until(std::function<bool()> step) {
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* kept = static_cast<std::function<bool()>*>(data);
            if (!(*kept)()) {
                return G_SOURCE_CONTINUE;
            }
            delete kept;
            return G_SOURCE_REMOVE;
        },
        new std::function<bool()>(std::move(step)));
}

// A hidden window with a page that reports its first animation frame, which runs only once the
// page draws; its place is (40, 50). `loaded` runs each time the page has loaded.
void make_hidden_page_window(HostRun& run, Host& host, std::function<void()> loaded) {
    run.pages["/index.html"] = page("requestAnimationFrame(() => report({drawn: true}));");
    WindowOptions options = window_titled("unseen");
    options.skip_taskbar = true;
    options.visible = false;
    ASSERT_TRUE(host.create_window("unseen", options));
    ASSERT_TRUE(host.set_outer_position("unseen", {40, 50}));
    ASSERT_TRUE(run.add_view("page", view_of("unseen", ViewUrl::local("index.html"))));
    ASSERT_TRUE(host.set_page_load_handler("page", [loaded](PageLoadStage stage, const std::string&) {
        if (stage == PageLoadStage::Finished) {
            loaded();
        }
    }));
}

// monitors_right_edge is the largest x + width over all monitors. With one monitor 1280 wide at x
// 0, for example, it is 1280, and while painting the window must sit at x ≥ 1280 so no monitor
// shows it.
TEST(HostE2e, a_hidden_window_paints_unseen_off_every_monitor_and_comes_back_where_it_was) {
    HostRun run;
    std::optional<XWindowState> while_painting, after_painting, shown;
    std::optional<bool> visible_while_painting, visible_after_painting;
    std::optional<PhysicalPosition> place_while_painting, place_after_painting;
    int monitors_right_edge = 0;
    run.setup = [&](Host& host) {
        GdkDisplay* display = gdk_display_get_default();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkRectangle area;
            gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
            monitors_right_edge = std::max(monitors_right_edge, area.x + area.width);
        }
        // Each time the page finishes loading it is painted unseen. The page's first frame then
        // reports while that paint is under way.
        make_hidden_page_window(run, host, [&host] { EXPECT_TRUE(host.paint_window_unseen("unseen")); });
    };
    // Captures the window during the paint. X shows it mapped off every monitor, while the host
    // still reports it hidden and at its own remembered place.
    run.on_report = [&](Host& host, const nlohmann::json&) {
        GtkWidget* window = toplevel_titled("unseen");
        ASSERT_NE(window, nullptr);
        while_painting = x_window_state(window);
        visible_while_painting = host.is_window_visible("unseen").value_or(true);
        place_while_painting = host.outer_position("unseen").value_or(PhysicalPosition{});
        // Once the paint has ended by itself, the window is shown as a user would ask.
        every_20_ms_until([&host, window, &after_painting, &shown, &visible_after_painting, &place_after_painting] {
            if (!after_painting) {
                if (x_window_state(window).mapped) {
                    return false;
                }
                after_painting = x_window_state(window);
                visible_after_painting = host.is_window_visible("unseen").value_or(true);
                place_after_painting = host.outer_position("unseen").value_or(PhysicalPosition{});
                EXPECT_TRUE(host.show_window("unseen"));
                return false;
            }
            if (!x_window_state(window).mapped) {
                return false;
            }
            shown = x_window_state(window);
            host.quit(0);
            return true;
        });
    };
    run.run();

    ASSERT_TRUE(while_painting) << "the page never drew";
    EXPECT_TRUE(while_painting->mapped);
    EXPECT_TRUE(while_painting->override_redirect) << "the window manager would place, focus and list it";
    EXPECT_GE(while_painting->x, monitors_right_edge) << "on a monitor";
    EXPECT_FALSE(while_painting->focused);
    EXPECT_EQ(visible_while_painting, false);
    EXPECT_EQ(place_while_painting, (PhysicalPosition{40, 50}));

    ASSERT_TRUE(after_painting) << "the window stayed mapped";
    EXPECT_FALSE(after_painting->override_redirect);
    EXPECT_EQ(visible_after_painting, false);
    EXPECT_EQ(place_after_painting, (PhysicalPosition{40, 50}));

    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->override_redirect);
    EXPECT_EQ(shown->x, 40);
    EXPECT_EQ(shown->y, 50);
}

// Shown in the middle of a paint, the window must turn into an ordinary mapped window at (40, 50).
// The paint's own end must not unmap it or move it off screen in any sample.
TEST(HostE2e, a_window_shown_while_it_paints_unseen_is_shown_where_it_was_and_stays) {
    HostRun run;
    std::vector<XWindowState> seen;
    run.setup = [&](Host& host) {
        make_hidden_page_window(run, host, [&host, &seen] {
            EXPECT_TRUE(host.paint_window_unseen("unseen"));
            EXPECT_TRUE(host.show_window("unseen"));
            EXPECT_EQ(host.is_window_visible("unseen").value_or(false), true);
            // Looked at until well past the paint's own end.
            auto started = std::chrono::steady_clock::now();
            every_20_ms_until([&host, &seen, started] {
                seen.push_back(x_window_state(toplevel_titled("unseen")));
                if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1500)) {
                    return false;
                }
                host.quit(0);
                return true;
            });
        });
    };
    run.run();

    ASSERT_FALSE(seen.empty());
    for (const auto& state : seen) {
        EXPECT_TRUE(state.mapped);
        EXPECT_FALSE(state.override_redirect);
        EXPECT_EQ(state.x, 40);
        EXPECT_EQ(state.y, 50);
    }
}

// A window the user moved and the program then hid: the paint must bring it back where the user
// left it, not where the program last asked for it.
TEST(HostE2e, a_window_moved_while_shown_then_hidden_paints_unseen_and_comes_back_where_it_was_left) {
    HostRun run;
    std::optional<XWindowState> shown_again;
    run.setup = [&](Host& host) {
        make_hidden_page_window(run, host, [&host, &shown_again] {
            EXPECT_TRUE(host.show_window("unseen"));
            GtkWidget* window = toplevel_titled("unseen");
            enum class Step { Shown, Moved, Hidden, Painting, Painted, ShownAgain };
            // The step and the time stamp live behind shared pointers. The lambda's call operator
            // is const and the lambda is copied into the stored function, so the state must be
            // shared to be changed across calls.
            auto step = std::make_shared<Step>(Step::Shown);
            auto painting_since = std::make_shared<std::chrono::steady_clock::time_point>();
            every_20_ms_until([&host, &shown_again, window, step, painting_since] {
                const XWindowState state = x_window_state(window);
                switch (*step) {
                case Step::Shown:
                    if (state.mapped) {
                        // Past GTK, as a window manager or another program moves it.
                        Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(window));
                        // Moves the X window directly, so GTK and the host learn of the move only
                        // as an outside change. XSync waits until the server has applied it.
                        XMoveWindow(display, GDK_WINDOW_XID(gtk_widget_get_window(window)), 300, 200);
                        XSync(display, False);
                        *step = Step::Moved;
                    }
                    return false;
                case Step::Moved:
                    if (state.x == 300 && state.y == 200) {
                        EXPECT_TRUE(host.hide_window("unseen"));
                        *step = Step::Hidden;
                    }
                    return false;
                case Step::Hidden:
                    if (!state.mapped) {
                        EXPECT_TRUE(host.paint_window_unseen("unseen"));
                        *painting_since = std::chrono::steady_clock::now();
                        *step = Step::Painting;
                    }
                    return false;
                // The paint is taken as under way once the window maps, or after 200 ms if the map
                // came and went between two 20 ms looks.
                case Step::Painting:
                    // A page that has drawn before may draw again between two looks.
                    if (state.mapped ||
                        std::chrono::steady_clock::now() - *painting_since > std::chrono::milliseconds(200)) {
                        *step = Step::Painted;
                    }
                    return false;
                case Step::Painted:
                    if (!state.mapped) {
                        EXPECT_TRUE(host.show_window("unseen"));
                        *step = Step::ShownAgain;
                    }
                    return false;
                case Step::ShownAgain:
                    if (!state.mapped) {
                        return false;
                    }
                    shown_again = state;
                    host.quit(0);
                    return true;
                }
                // Only reached for a step value outside the enum. Returning true stops polling.
                return true;
            });
        });
    };
    run.run();

    ASSERT_TRUE(shown_again) << "the window was not shown again after the paint";
    EXPECT_EQ(shown_again->x, 300);
    EXPECT_EQ(shown_again->y, 200);
}

// ---- the tray icon's file ------------------------------------------------------------------

image::RgbaImage solid_icon(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    image::RgbaImage icon{4, 4, {}};
    for (int i = 0; i < 16; ++i) {
        icon.pixels.insert(icon.pixels.end(), {red, green, blue, 255});
    }
    return icon;
}

// The file's whole contents, NUL bytes included, or nothing if it cannot be read.
std::optional<std::string> file_text(const std::string& path) {
    gchar* contents = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) {
        return std::nullopt;
    }
    std::string text(contents, size);
    g_free(contents);
    return text;
}

// The panel reads the icon from its file, which a start leaves alone when this program wrote
// it from the same pixels, and writes again when it is missing, holds other pixels, was cut
// short or was written by something else.
TEST(TrayIconFile, is_written_only_when_missing_changed_or_not_whole) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    gchar* made = g_dir_make_tmp("kestrova-tray-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    const std::string folder = made;
    g_free(made);
    const std::string id = "kestrova-test-tray";
    const std::string path = folder + "/" + id + ".png";
    const image::RgbaImage red = solid_icon(255, 0, 0);
    const image::RgbaImage blue = solid_icon(0, 0, 255);
    // Each call makes a new tray whose only candidate folder is the temporary one. The icon
    // therefore lands at folder/id.png, which is path.
    const auto create = [&](const image::RgbaImage& icon) {
        gtk::AppIndicatorTray tray({folder}, folder + "/private");
        return tray.create_tray(id, icon, {}, {});
    };
    // A file the program leaves alone keeps the old time stamped on it here.
    constexpr time_t OLD = 946684800;
    const auto age = [&] {
        utimbuf times{OLD, OLD};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    };
    const auto was_kept = [&] {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && info.st_mtime == OLD;
    };
    // Decodes the file as a PNG and compares its pixels with the icon. An unreadable file or a
    // decoding failure counts as not holding it.
    const auto holds = [&](const image::RgbaImage& icon) {
        auto text = file_text(path);
        if (!text) {
            return false;
        }
        auto decoded = image::decode_png({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
        return decoded && *decoded == icon;
    };

    // icon refers to red or blue, both of which outlive the case list.
    struct Case {
        const char* claim;
        std::function<void()> before;
        const image::RgbaImage& icon;
        bool kept;
    };
    // The trace: no file, so red is written. Aged red with red is kept. Aged red with blue is
    // rewritten. A truncated file is rewritten. Blue saved by GdkPixbuf is rewritten even though
    // the pixels match. That file, aged, with blue is kept.
    const std::vector<Case> cases = {
        {"a missing file is written", [] {}, red, false},
        {"the same pixels leave the file alone", age, red, true},
        {"other pixels are written", age, blue, false},
        {"a file cut short is written again",
         [&] {
             auto text = file_text(path);
             ASSERT_TRUE(text);
             // Drops the last 20 bytes, so the PNG is no longer whole.
             ASSERT_TRUE(
                 g_file_set_contents(path.c_str(), text->data(), static_cast<gssize>(text->size() - 20), nullptr));
             age();
         },
         blue, false},
        {"a file something else wrote is written again",
         [&] {
             // The pixbuf borrows blue's bytes as 4×4 RGBA with a row stride of 16 (4 pixels × 4
             // bytes). No free function is given, and it is released before blue goes away.
             GdkPixbuf* pixbuf =
                 gdk_pixbuf_new_from_data(blue.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 4, 4, 16, nullptr, nullptr);
             ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
             g_object_unref(pixbuf);
             age();
         },
         blue, false},
        {"and then left alone", age, blue, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        c.before();
        ASSERT_TRUE(create(c.icon));
        EXPECT_EQ(was_kept(), c.kept);
        EXPECT_TRUE(holds(c.icon));
    }
    g_unlink(path.c_str());
    g_rmdir(folder.c_str());
}

// Where neither the runtime nor the cache folder takes the icon, it goes to a folder of ours
// among the temporary files: the same one at every start, so starts do not pile folders up.
TEST(TrayIconFile, starts_without_a_writable_folder_share_one_temporary_folder) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    gchar* made = g_dir_make_tmp("kestrova-tray-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    const std::filesystem::path temporary = made;
    g_free(made);
    const std::filesystem::path wanted = temporary / "com.kestrova.desktop-1000";
    // Not even root makes a folder under a device.
    const std::vector<std::string> unwritable = {"/dev/null/runtime", "/dev/null/cache"};
    // Three starts, so that a new folder made per start would show up as extra entries.
    for (int start = 0; start < 3; ++start) {
        gtk::AppIndicatorTray tray(unwritable, wanted);
        ASSERT_TRUE(tray.create_tray("kestrova-test-tray", solid_icon(255, 0, 0), {}, {}));
    }
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
        entries.push_back(entry.path());
    }
    // Exactly one entry, the shared folder: a start made no second temporary folder of its own.
    EXPECT_EQ(entries, std::vector<std::filesystem::path>{wanted});
    EXPECT_TRUE(std::filesystem::is_regular_file(wanted / "kestrova-test-tray.png"));
    std::filesystem::remove_all(temporary);
}

}  // namespace
}  // namespace kestrova::host
