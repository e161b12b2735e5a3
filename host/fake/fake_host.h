#pragma once

// The in-memory host for tests. It records everything it is asked (windows, views, shown and
// hidden, scripts, events, navigations, grants) and lets a test drive what a desktop and a
// page would do (focus lost, close requested, page loads, navigations, downloads, page calls).
// It goes through the same shared layer as the real backend, so a call made off its main
// thread is posted there and waits, as on the desktop: a test that waits for such work runs
// the posted tasks (run_posted, FakeCall::wait). All inspection is by copy under a lock, so
// tests may look from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/fake/fake_opener.h"
#include "host/fake/fake_single_instance.h"
#include "host/fake/fake_theme.h"
#include "host/fake/fake_url_schemes.h"
#include "host/fake/recorder.h"
#include "host/host.h"
#include "host/shared_host.h"

namespace kestrova::host::fake {

struct FakeWindow {
    std::string label;
    WindowOptions options;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1.0;
    int focus_requests = 0;
    int unseen_paints = 0;  // paint_window_unseen calls while hidden
};

struct FakeView {
    std::string label;
    ViewOptions options;  // scripts added before the first load join its initialization_scripts
    std::string url;      // the current URL
    bool visible = true;
    int focus_requests = 0;
    std::optional<Rgba> background;
    std::vector<std::string> navigations;  // loads after the first (navigate_view), in order
    int reloads = 0;
    std::vector<std::string> scripts;  // evaluate_script, in order
    std::string key;                   // the view's bridge key
    bool load_pending = false;         // a load started and has not committed yet
};

struct EmittedEvent {
    std::optional<std::string> target;  // empty: to all views
    std::string event;
    std::string payload;  // JSON text; "" for null
};

struct DeliveredScript {
    std::string view;
    std::string script;
};

struct Grant {
    std::string identifier;
    std::string view;
    std::string origin;
    std::vector<std::string> permissions;
};

// One page call's answer, filled in whenever the command settles (maybe on a worker).
class FakeCall {
public:
    // `pump` runs the main loop's posted work; wait calls it when waiting on `main_thread`,
    // as a command may finish through work posted to the main loop.
    FakeCall(std::function<void()> pump, std::thread::id main_thread)
        : m_pump(std::move(pump)), m_main_thread(main_thread) {}

    std::optional<InvokeOutcome> outcome() const;
    // Waits until the call settles or the time is up.
    std::optional<InvokeOutcome> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The thread the outcome was delivered on.
    std::optional<std::thread::id> settled_on() const;

    void settle(InvokeOutcome outcome);

private:
    std::function<void()> m_pump;
    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_settled;
    std::optional<InvokeOutcome> m_outcome;
    std::optional<std::thread::id> m_thread;
};

class FakeHost : public SharedHost {
public:
    // The thread that makes the host is its main thread. Uses the built-in permission sets.
    FakeHost();
    explicit FakeHost(Acl acl);
    ~FakeHost() override;

    // ---- Host ----------------------------------------------------------------------------
    // Calls setup, then runs posted tasks until quit; returns the status (1 when setup fails).
    int run(SetupStep setup) override;
    void quit(int status) override;
    void post(Task task) override;
    bool is_main_thread() const override;
    Result<void> grant_permissions(std::string_view view_label, std::string_view origin,
                                   const std::vector<std::string>& permissions,
                                   std::string_view identifier = {}) override;
    void emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) override;
    void emit_all(std::string_view event, std::string_view payload_json) override;

    // ---- the in-memory services this host hands out ----------------------------------------
    FakeTheme& theme() const { return *m_theme; }
    FakeOpener& opener() const { return *m_opener; }
    FakeSingleInstance& single_instance() const { return *m_single_instance; }
    FakeUrlSchemes& url_schemes() const { return *m_url_schemes; }
    // A test puts its own service in place here, before anything uses it.
    Services& replace_services() { return provided_services(); }

    // ---- failure injection ---------------------------------------------------------------
    // Makes every later call of the named operation (a Host method name, e.g. "create_window"
    // or "inner_size", a page window operation such as "host:window|hide", or a service's
    // "open_url") fail with `error`, until cleared.
    void fail(std::string operation, std::string error) { m_recorder->fail(std::move(operation), std::move(error)); }
    void clear_failures() { m_recorder->clear_failures(); }

    // ---- inspection ----------------------------------------------------------------------
    std::optional<FakeWindow> window(std::string_view label) const;
    std::optional<FakeView> view(std::string_view label) const;
    std::vector<std::string> window_labels() const;  // in creation order
    std::vector<std::string> view_labels() const;    // in creation order
    std::vector<EmittedEvent> emitted() const;       // every emit_to / emit_all, in order
    std::vector<DeliveredScript> delivered() const;  // event scripts run in listening pages
    std::vector<Grant> grants() const;
    std::vector<std::string> drags() const;                                 // windows a page started dragging
    std::vector<std::string> opened() const { return m_opener->opened(); }  // see FakeOpener
    // Every operation asked of the host and its services, in order: "<operation> <label or value>".
    std::vector<std::string> journal() const { return m_recorder->journal(); }
    std::optional<int> quit_status() const;

    // ---- drivers (call on the main thread, like the desktop would) -----------------------
    // The monitors every window sees from now on; one 1920×1080 monitor, work area and all,
    // until set.
    void set_screen_layout(ScreenLayout layout);
    // The host's clock stands still unless moved on here.
    void advance_clock(std::chrono::steady_clock::duration by);
    // Returns the event after the handler ran. An unprevented close destroys the window, and
    // a destroyed window's handler hears Destroyed; the last window gone ends the run (0).
    WindowEvent fire_window_event(std::string_view window_label, WindowEventKind kind);
    // The page asks to go to `url` (`link_click`: the user clicked a link to it): true when
    // the host's policy and the navigation handler let it (the view then commits `url`, and
    // its page listeners are gone).
    bool request_navigation(std::string_view view_label, std::string_view url, bool link_click = false);
    // Always refused; returns whether a handler heard of it.
    bool request_new_window(std::string_view view_label, std::string_view url);
    // Started sets the view's URL (the old document and its listeners stay until the new one
    // commits); Finished commits a started load first, then reports; Failed commits nothing.
    void fire_page_load(std::string_view view_label, PageLoadStage stage, std::string_view url);
    // A new document committed in the view: what its page may call follows `url` from now on.
    void commit_page(std::string_view view_label, std::string_view url);
    // The handler's answer (false without a handler).
    bool fire_download(std::string_view view_label, const DownloadEvent& event);
    // The page in the view's top frame calls a command (or a "host:" operation).
    std::shared_ptr<FakeCall> invoke(std::string_view view_label, std::string_view command,
                                     nlohmann::json args = nlohmann::json::object());
    // The same call with raw bytes for arguments.
    std::shared_ptr<FakeCall> invoke_bytes(std::string_view view_label, std::string_view command);
    // A call that does not carry the view's key, as from a frame inside the page.
    std::shared_ptr<FakeCall> invoke_from_subframe(std::string_view view_label, std::string_view command,
                                                   nlohmann::json args = nlohmann::json::object());
    // Runs every task posted so far (and those they post) on this thread.
    void run_posted();
    // Runs `blocking` on another thread and the posted tasks here until it returns; for what
    // waits on workers that may be waiting on the main loop (stopping a runtime).
    void run_posted_while(const std::function<void()>& blocking);

protected:
    Result<std::unique_ptr<NativeWindow>> make_window(std::string_view label, const WindowOptions& options) override;
    Result<std::unique_ptr<NativeView>> make_view(std::string_view label, const ViewOptions& options,
                                                  NativeWindow& window, const ViewBridgeSetup& bridge) override;
    // Notes the operation (queries of a view's address and window, and of the screen, excepted)
    // and fails it on demand.
    Result<void> admit(std::string_view operation, std::string_view label) const override;
    void deliver_script(std::string_view view_label, std::string script) override;
    std::chrono::steady_clock::time_point now() const override;

private:
    class Window;
    class View;

    std::shared_ptr<FakeCall> post_message(std::string_view view_label, const nlohmann::json& message);
    // Applies `change` to the record under the lock; false when it is gone.
    template <typename Change>
    bool change_window(std::string_view label, Change change);
    template <typename Change>
    bool change_view(std::string_view label, Change change);

    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::shared_ptr<FakeTheme> m_theme = std::make_shared<FakeTheme>(m_recorder);
    std::shared_ptr<FakeOpener> m_opener = std::make_shared<FakeOpener>(m_recorder);
    std::shared_ptr<FakeSingleInstance> m_single_instance = std::make_shared<FakeSingleInstance>(m_recorder);
    std::shared_ptr<FakeUrlSchemes> m_url_schemes = std::make_shared<FakeUrlSchemes>(m_recorder);
    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_task_ready;
    std::deque<Task> m_tasks;
    bool m_closed = false;  // the host is going: nothing posted runs any more
    std::optional<int> m_quit_status;
    std::map<std::string, FakeWindow, std::less<>> m_windows;
    std::map<std::string, FakeView, std::less<>> m_views;
    std::vector<std::string> m_window_order;
    std::vector<std::string> m_view_order;
    std::vector<EmittedEvent> m_emitted;
    std::vector<DeliveredScript> m_delivered;
    std::vector<Grant> m_grants;
    std::vector<std::string> m_drags;
    ScreenLayout m_screen{{ScreenArea{{0, 0}, {1920, 1080}}}, ScreenArea{{0, 0}, {1920, 1080}}};
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::now();
};

}  // namespace kestrova::host::fake
