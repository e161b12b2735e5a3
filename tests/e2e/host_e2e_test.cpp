// The real host under a display (Xvfb in CI): pages call commands over the bridge, events
// reach listeners, and the permission check holds for other origins and for frames.

#include <gtest/gtest.h>

#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/gtk_host.h"

namespace kestrova::host {
namespace {

// Pages report what they saw by loading this in a new frame (one frame per report, so that
// reports made in one go do not replace each other); the navigation handler reads the report
// and cancels. This channel needs no permission, so refused pages can use it too.
constexpr std::string_view REPORT_PREFIX = "https://report.invalid/#";

const char* REPORT_JS = R"(
function report(value) {
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = 'https://report.invalid/#' + encodeURIComponent(JSON.stringify(value));
  document.documentElement.appendChild(frame);
}
const ipc = window.__KESTROVA_IPC__;
)";

std::string page(const std::string& script, const std::string& body = "") {
    return "<!doctype html><html><head><title>t</title><script>" + std::string(REPORT_JS) + script +
           "</script></head><body>" + body + "</body></html>";
}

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
    std::map<std::string, std::string> pages;
    std::function<void(Host&)> setup;
    // Return true to resolve the call with {"echo": args}; false lets the host answer "not found".
    std::function<bool(const InvokeRequest&)> on_command = [](const InvokeRequest&) { return true; };
    std::function<bool(const std::vector<nlohmann::json>&)> done;
    std::function<void(Host&, const nlohmann::json&)> on_report;

    std::vector<nlohmann::json> reports;
    std::vector<InvokeRequest> requests;
    std::unique_ptr<Host> host;

    // Views created through this get the report channel.
    Result<void> add_view(std::string label, const ViewOptions& options) {
        auto created = host->create_view(label, options);
        if (!created) {
            return created;
        }
        return host->set_navigation_handler(label, [this](const std::string& url) {
            if (url.substr(0, REPORT_PREFIX.size()) != REPORT_PREFIX) {
                return true;
            }
            auto report = nlohmann::json::parse(decode_report(url), nullptr, false);
            reports.push_back(report);
            if (on_report) {
                on_report(*host, report);
            }
            if (done && done(reports)) {
                host->quit(0);
            }
            return false;
        });
    }

    // Runs until `done`, or fails after a generous limit so a broken page cannot hang CI.
    void run() {
        HostConfig config;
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
        host->set_invoke_handler([this](InvokeRequest request, Responder responder) {
            requests.push_back(request);
            if (!on_command(request)) {
                return false;
            }
            responder.resolve_json({{"echo", request.args}, {"view", request.view.label}});
            return true;
        });
        guint limit = g_timeout_add_seconds(
            60,
            [](gpointer data) -> gboolean {
                static_cast<Host*>(data)->quit(2);
                return G_SOURCE_REMOVE;
            },
            host.get());
        int status = host->run([this](Host& h) -> Result<void> {
            setup(h);
            return {};
        });
        if (status != 2) {
            g_source_remove(limit);
        }
        ASSERT_EQ(status, 0) << "the pages did not report in time; reports so far: " << nlohmann::json(reports).dump();
    }

    ~HostRun() {
        host.reset();
    }
};

ViewOptions view_of(std::string window, ViewUrl url) {
    ViewOptions options;
    options.window = std::move(window);
    options.url = std::move(url);
    options.size = {640, 480};
    return options;
}

WindowOptions window_titled(std::string title) {
    WindowOptions options;
    options.title = std::move(title);
    options.inner_size = {640, 480};
    return options;
}

auto count_reached(std::size_t n) {
    return [n](const std::vector<nlohmann::json>& reports) { return reports.size() >= n; };
}

TEST(HostE2e, LocalPageCallsACommandAndGetsItsResult) {
    HostRun run;
    run.pages["/index.html"] = page(R"(
      ipc.invoke('get_shell_config', {patch: {b: 2, a: 1}}).then(
        (value) => report({label: ipc.label, window: ipc.window, value}),
        (error) => report({error}));
    )");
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

TEST(HostE2e, RefusalsReachThePageAsTexts) {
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

TEST(HostE2e, OtherOriginAndFramesAreRefusedWithTheAclText) {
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
    EXPECT_TRUE(run.requests.empty());
}

TEST(HostE2e, NativeEventReachesAListenerAndPageEventsCannotPoseAsTheShell) {
    HostRun run;
    // The shell page listens; once both listeners stand it says so.
    run.pages["/shell.html"] = page(R"(
      const heard = (e) => report({heard: e.event, payload: e.payload, source: e.source});
      Promise.all([ipc.listen('shell://route', heard), ipc.listen('workspace-note', heard)])
        .then(() => report({ready: 'shell'}));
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
    int ready = 0;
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

TEST(HostE2e, ThemeIsAppliedBeforeTheFirstWindow) {
    HostRun run;
    run.pages["/index.html"] = page(R"(
      report({dark: matchMedia('(prefers-color-scheme: dark)').matches});
    )");
    std::optional<Theme> theme_at_creation;
    run.setup = [&](Host& host) {
        host.set_app_theme(AppTheme::Dark);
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

}  // namespace
}  // namespace kestrova::host
