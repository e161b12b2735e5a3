#pragma once

// The windowing and web-view host: one main loop, windows and child views looked up by
// label, the page bridge (commands, events, window operations) and its permission check.
// Backends: host/gtk (GTK 3 + WebKitGTK) and host/fake (in memory, for tests). Both go
// through one shared layer (host/shared_host.h) for main-thread forwarding, label lookup and
// the "not found" texts. The desktop services (theme, opener, credential store, ...) are
// small interfaces beside this one; each backend builds one record of them (host/services.h)
// with the host.
//
// Thread rules are stated on every method. "Any thread" methods called off the main thread
// are posted to the main loop; those that return a value wait for the answer. The main
// thread never waits for a worker.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/call_gate.h"
#include "host/download.h"
#include "host/events.h"
#include "host/ipc.h"
#include "host/local_scheme.h"
#include "host/opener.h"
#include "host/services.h"
#include "host/shell_names.h"
#include "host/theme.h"
#include "host/view.h"
#include "host/window.h"
#include "kestrova/build_info.h"
#include "support/result.h"

namespace kestrova::host {

// Where an event came from. Page-emitted events never carry the shell's own event names to
// local views (see Host::emit_from_page).
struct EventSource {
    enum class Kind { Native, Page };
    Kind kind = Kind::Native;
    std::string view;  // Page only: label of the emitting view
};

// Which page events the shell itself sends. A page may emit other names freely, but these
// reach the local views only from the native side.
bool is_shell_event_name(std::string_view event);

// Prints "Failed to setup app: {error}" on standard error: how a start-up step that fails,
// in the setup step or later on the loop, says so before the program ends with status 1.
void report_setup_failure(std::string_view error);

// What the application queries answer.
struct AppInfo {
    std::string name;
    std::string version;
    std::string identifier;
};

// Settings fixed for the life of the host.
struct HostConfig {
    std::string application_id = std::string(APP_IDENTIFIER);
    // What the pages' application queries answer; notifications carry the product name.
    std::string product_name = std::string(PRODUCT_NAME);
    std::string version = std::string(APP_VERSION);
    AssetResolver assets;
    // Keep cookies and page storage in memory only (tests); otherwise they persist under the
    // user's data folder for the application id.
    bool ephemeral_storage = false;
};

class Host;

// The host's main loop: where toolkit work and the handlers run, and the host's teardown.
class MainLoop {
public:
    using Task = std::function<void()>;
    // Main thread, once, when the loop is ready and before any window exists. An error ends
    // start-up: the host prints "Failed to setup app: {}" on standard error and run returns 1.
    using SetupStep = std::function<Result<void>(Host&)>;

    virtual ~MainLoop() = default;

    // Main thread. Runs the loop until quit (or until the last window is gone, status 0) and
    // returns the exit status.
    virtual int run(SetupStep setup) = 0;
    // Any thread. Ends the loop with this status.
    virtual void quit(int status) = 0;
    // Any thread. Runs `task` on the main loop later, never inline.
    virtual void post(Task task) = 0;
    // Any thread.
    virtual bool is_main_thread() const = 0;

    // Any thread. Runs `fn` on the main thread and returns its value: inline when already
    // there, otherwise posted and waited for. What `fn` throws reaches the caller either way.
    // A caller off the main thread gets HostGone instead once the host is going away.
    template <typename F>
    auto call(F&& fn) -> std::invoke_result_t<F&>;

    // Any thread. `stop` runs once when the host starts to go away, while all of it still
    // works and before any window or view is released; the latest added runs
    // first. Whatever runs threads that reach the host (the task runtime) ends them here.
    void on_teardown(std::function<void()> stop);

protected:
    MainLoop() = default;
    // Main thread. Every backend's destructor calls this first: callers waiting for the main
    // loop are let go, and the teardown steps run. Later calls do nothing.
    void teardown();

private:
    std::mutex m_teardown_mutex;
    std::vector<std::function<void()>> m_teardown_steps;
    bool m_torn_down = false;
    CallGate m_calls;
};

// Windows, looked up by label on every use; the host owns them.
class Windows {
public:
    virtual ~Windows() = default;

    // Any thread. Error when the label is taken or the toolkit refuses.
    virtual Result<void> create_window(std::string_view label, const WindowOptions& options) = 0;
    // Any thread.
    virtual bool has_window(std::string_view label) const = 0;
    // Any thread. Each fails with "window not found" for an unknown label.
    virtual Result<void> show_window(std::string_view label) = 0;
    virtual Result<void> hide_window(std::string_view label) = 0;
    virtual Result<void> focus_window(std::string_view label) = 0;
    virtual Result<void> unminimize_window(std::string_view label) = 0;
    virtual Result<void> centre_window(std::string_view label) = 0;
    virtual Result<void> close_window(std::string_view label) = 0;  // no close request is asked
    // As the title bar's close button: the window's handler hears CloseRequested and may keep it.
    virtual Result<void> request_close_window(std::string_view label) = 0;
    virtual Result<bool> is_window_visible(std::string_view label) const = 0;
    virtual Result<PhysicalPosition> outer_position(std::string_view label) const = 0;
    virtual Result<void> set_outer_position(std::string_view label, PhysicalPosition position) = 0;
    virtual Result<PhysicalSize> inner_size(std::string_view label) const = 0;
    virtual Result<void> set_inner_size(std::string_view label, PhysicalSize size) = 0;
    virtual Result<double> scale_factor(std::string_view label) const = 0;
    virtual Result<ScreenLayout> screen_layout(std::string_view label) const = 0;
    virtual Result<Theme> window_theme(std::string_view label) const = 0;
    virtual Result<void> set_always_on_top(std::string_view label, bool on) = 0;
    virtual Result<void> set_visible_on_all_workspaces(std::string_view label, bool on) = 0;
    // Any thread. Lets a hidden window's pages lay out and paint once where the user cannot see
    // it, so that its first showing does not wait for that: the window is mapped without focus
    // or taskbar entry, fully transparent and off every monitor, and hidden again by itself once
    // its pages have drawn. Meanwhile it reads as hidden and where it was, and anything that
    // shows, hides, focuses or moves it ends the paint first. Nothing for a visible window, nor
    // on a display that cannot keep the window out of sight (anything but X11).
    virtual Result<void> paint_window_unseen(std::string_view label) = 0;
    // Any thread; the handler itself is called on the main thread.
    virtual Result<void> set_window_event_handler(std::string_view label, WindowEventHandler handler) = 0;
};

// Child views of the windows, looked up by label; the host owns them.
class Views {
public:
    virtual ~Views() = default;

    // Any thread. Error when the label is taken, the window is missing or the URL is bad.
    virtual Result<void> create_view(std::string_view label, const ViewOptions& options) = 0;
    // Any thread.
    virtual bool has_view(std::string_view label) const = 0;
    // Any thread. Each fails with "view not found" for an unknown label.
    virtual Result<void> show_view(std::string_view label) = 0;
    virtual Result<void> hide_view(std::string_view label) = 0;
    virtual Result<void> focus_view(std::string_view label) = 0;
    virtual Result<void> close_view(std::string_view label) = 0;
    virtual Result<void> navigate_view(std::string_view label, std::string_view url) = 0;
    virtual Result<void> reload_view(std::string_view label) = 0;
    // Runs once in whatever document the view shows; the result is not read.
    virtual Result<void> evaluate_script(std::string_view label, std::string_view script) = 0;
    virtual Result<std::string> view_url(std::string_view label) const = 0;
    virtual Result<std::string> view_window(std::string_view label) const = 0;
    virtual Result<void> set_view_background(std::string_view label, Rgba colour) = 0;
    // Any thread; the handlers are called on the main thread. One of each kind per view.
    virtual Result<void> set_navigation_handler(std::string_view label, NavigationHandler handler) = 0;
    virtual Result<void> set_new_window_handler(std::string_view label, NewWindowHandler handler) = 0;
    virtual Result<void> set_page_load_handler(std::string_view label, PageLoadHandler handler) = 0;
    virtual Result<void> set_download_handler(std::string_view label, DownloadHandler handler) = 0;
    // Main thread. Spends the user's latest input in the view, as a navigation acting for
    // them does (NavigationRequest::take_user_gesture); true when there was one to spend.
    virtual bool take_user_gesture(std::string_view label) = 0;
    // Main thread. Whether `path` is where a download of this run was saved and reported.
    virtual bool is_saved_download(std::string_view path) const = 0;
};

// What pages reach: the one command handler, the permission sets and the events both ways.
class PageBridge : public EventSink {
public:
    ~PageBridge() override = default;

    // Main thread, before any page call arrives. The one handler of all page commands.
    virtual void set_invoke_handler(InvokeHandler handler) = 0;

    // Any thread. Adds a permission set for pages of `origin` (an http(s) URL; every page of
    // that origin matches) shown in the view `view_label`. Unknown permission names are an
    // error and nothing is added. Sets are only added during a run. `identifier` names the set
    // (in the host's error texts); empty: the host makes one up.
    virtual Result<void> grant_permissions(std::string_view view_label, std::string_view origin,
                                           const std::vector<std::string>& permissions,
                                           std::string_view identifier = {}) = 0;

    // Any thread; payload is JSON text, "" stands for null.
    void emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) override = 0;
    void emit_all(std::string_view event, std::string_view payload_json) override = 0;
    // Main thread. A native listener for events that pages emit (`emit` of the page bridge).
    using PageEventListener = std::function<void(const EventSource& source, std::string_view payload_json)>;
    virtual void listen_page_event(std::string event, PageEventListener listener) = 0;
};

// The whole host: its main loop, windows, views and page bridge, and the desktop services
// its backend built. Code that needs only one of these jobs takes only that part.
class Host : public MainLoop, public Windows, public Views, public PageBridge {
public:
    ~Host() override = default;

    // The desktop services this backend built with the host; each is set and stays for the
    // life of the host. Any thread.
    const Services& services() const { return m_services; }
    const AppInfo& app_info() const { return m_app_info; }

protected:
    Host() = default;
    // Each backend's constructor, once, before the host is handed out.
    void provide(Services services, AppInfo info) {
        m_services = std::move(services);
        m_app_info = std::move(info);
    }
    Services& provided_services() { return m_services; }

private:
    Services m_services;
    AppInfo m_app_info;
};

template <typename F>
auto MainLoop::call(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "call returns values");
    if (is_main_thread()) {
        return fn();
    }
    auto waiter = m_calls.enter();
    if constexpr (std::is_void_v<R>) {
        // What fn throws is handed to the waiting caller: thrown here, it would unwind into
        // the main loop.
        post([waiter, fn = std::forward<F>(fn)]() mutable { waiter->settle([&] { fn(); }); });
        waiter->wait();
    } else {
        auto result = std::make_shared<std::optional<R>>();
        post([waiter, result, fn = std::forward<F>(fn)]() mutable { waiter->settle([&] { result->emplace(fn()); }); });
        waiter->wait();
        return std::move(**result);
    }
}

}  // namespace kestrova::host
