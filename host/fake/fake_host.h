#pragma once

// The in-memory host for tests. It records everything it is asked (windows, views, shown and
// hidden, scripts, events, navigations, grants) and lets a test drive what a desktop and a
// page would do (focus lost, close requested, page loads, navigations, downloads, page calls).
// All inspection is by copy under a lock, so tests may look from any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge_host.h"
#include "host/host.h"

namespace kestrova::host::fake {

struct FakeWindow {
    std::string label;
    WindowOptions options;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1.0;
    int focus_requests = 0;
    WindowEventHandler handler;
};

struct FakeView {
    std::string label;
    ViewOptions options;
    std::string url;                  // the current URL
    bool visible = true;
    int focus_requests = 0;
    std::optional<Rgba> background;
    std::vector<std::string> navigations;  // navigate_view targets, in order (each drops the page's listeners)
    int reloads = 0;
    std::vector<std::string> scripts;      // evaluate_script, in order
    std::string key;                       // the view's bridge key
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    PageLoadHandler on_page_load;
    DownloadHandler on_download;
};

struct EmittedEvent {
    std::optional<std::string> target;  // empty: to all views
    std::string event;
    std::string payload;                // JSON text; "" for null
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
    std::optional<InvokeOutcome> outcome() const;
    // Waits until the call settles or the time is up.
    std::optional<InvokeOutcome> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The thread the outcome was delivered on.
    std::optional<std::thread::id> settled_on() const;

    void settle(InvokeOutcome outcome);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_settled;
    std::optional<InvokeOutcome> m_outcome;
    std::optional<std::thread::id> m_thread;
};

class FakeHost : public BridgeHost {
public:
    // The thread that makes the host is its main thread. Uses the built-in permission sets.
    FakeHost();
    explicit FakeHost(Acl acl);

    // ---- Host ----------------------------------------------------------------------------
    // Calls setup, then runs posted tasks until quit; returns the status (1 when setup fails).
    int run(SetupStep setup) override;
    void quit(int status) override;
    void post(Task task) override;
    bool is_main_thread() const override;
    void set_app_theme(AppTheme theme) override;
    AppTheme app_theme() const override;
    Result<void> grant_permissions(std::string_view view_label, std::string_view origin,
                                   const std::vector<std::string>& permissions,
                                   std::string_view identifier = {}) override;
    // Records the URL (see opened); fails on demand like the other operations ("open_url").
    Result<void> open_url(std::string_view url) override;

    Result<void> create_window(std::string_view label, const WindowOptions& options) override;
    bool has_window(std::string_view label) const override;
    Result<void> show_window(std::string_view label) override;
    Result<void> hide_window(std::string_view label) override;
    Result<void> focus_window(std::string_view label) override;
    Result<void> unminimize_window(std::string_view label) override;
    Result<void> centre_window(std::string_view label) override;
    Result<void> close_window(std::string_view label) override;
    // Fires CloseRequested as fire_window_event does.
    Result<void> request_close_window(std::string_view label) override;
    Result<bool> is_window_visible(std::string_view label) const override;
    Result<PhysicalPosition> outer_position(std::string_view label) const override;
    Result<void> set_outer_position(std::string_view label, PhysicalPosition position) override;
    Result<PhysicalSize> inner_size(std::string_view label) const override;
    Result<void> set_inner_size(std::string_view label, PhysicalSize size) override;
    Result<double> scale_factor(std::string_view label) const override;
    Result<Theme> window_theme(std::string_view label) const override;
    Result<void> set_always_on_top(std::string_view label, bool on) override;
    Result<void> set_visible_on_all_workspaces(std::string_view label, bool on) override;
    Result<void> set_window_event_handler(std::string_view label, WindowEventHandler handler) override;

    Result<void> create_view(std::string_view label, const ViewOptions& options) override;
    bool has_view(std::string_view label) const override;
    Result<void> show_view(std::string_view label) override;
    Result<void> hide_view(std::string_view label) override;
    Result<void> focus_view(std::string_view label) override;
    Result<void> close_view(std::string_view label) override;
    Result<void> navigate_view(std::string_view label, std::string_view url) override;
    Result<void> reload_view(std::string_view label) override;
    Result<void> evaluate_script(std::string_view label, std::string_view script) override;
    Result<std::string> view_url(std::string_view label) const override;
    Result<std::string> view_window(std::string_view label) const override;
    Result<void> set_view_background(std::string_view label, Rgba colour) override;
    Result<void> set_navigation_handler(std::string_view label, NavigationHandler handler) override;
    Result<void> set_new_window_handler(std::string_view label, NewWindowHandler handler) override;
    Result<void> set_page_load_handler(std::string_view label, PageLoadHandler handler) override;
    Result<void> set_download_handler(std::string_view label, DownloadHandler handler) override;

    void emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) override;
    void emit_all(std::string_view event, std::string_view payload_json) override;

    // ---- failure injection ---------------------------------------------------------------
    // Makes every later call of the named operation (a method name above, e.g. "create_window"
    // or "inner_size") fail with `error`, until cleared.
    void fail(std::string operation, std::string error);
    void clear_failures();
    // The theme windows report while the app theme is System.
    void set_system_theme(Theme theme);

    // ---- inspection ----------------------------------------------------------------------
    std::optional<FakeWindow> window(std::string_view label) const;
    std::optional<FakeView> view(std::string_view label) const;
    std::vector<std::string> window_labels() const;  // in creation order
    std::vector<std::string> view_labels() const;    // in creation order
    std::vector<EmittedEvent> emitted() const;       // every emit_to / emit_all, in order
    std::vector<DeliveredScript> delivered() const;  // event scripts run in listening pages
    std::vector<Grant> grants() const;
    std::vector<std::string> opened() const;         // URLs handed to the default handler, in order
    std::vector<std::string> drags() const;          // windows a page started dragging
    // Every operation asked of the host, in order: "<operation> <label or value>".
    std::vector<std::string> journal() const;
    std::optional<int> quit_status() const;

    // ---- drivers (call on the main thread, like the desktop would) -----------------------
    // Returns the event after the handler ran; an unprevented close destroys the window.
    WindowEvent fire_window_event(std::string_view window_label, WindowEventKind kind);
    // The page asks to go to `url`: true when the navigation handler let it (the view then
    // shows `url` and its page listeners are gone).
    bool request_navigation(std::string_view view_label, std::string_view url);
    // Always refused; returns whether a handler heard of it.
    bool request_new_window(std::string_view view_label, std::string_view url);
    // Started sets the view's URL and drops its page listeners; Finished only reports.
    void fire_page_load(std::string_view view_label, PageLoadStage stage, std::string_view url);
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

protected:
    void deliver_script(std::string_view view_label, std::string script) override;
    Result<void> start_dragging(std::string_view window_label) override;

private:
    Result<void> check(std::string_view operation, std::string_view subject) const;
    void note(std::string entry) const;
    // Notes and checks `operation` on the labelled window or view, then applies `change` to it
    // under the lock.
    template <typename Item, typename Change>
    Result<void> change_item(std::map<std::string, Item, std::less<>>& items, const char* missing,
                             std::string_view operation, std::string_view label, Change change);
    std::shared_ptr<FakeCall> post_message(std::string_view view_label, const nlohmann::json& message);
    void destroy_window_locked(const std::string& label, std::vector<std::string>& closed_views);

    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_task_ready;
    std::deque<Task> m_tasks;
    std::optional<int> m_quit_status;
    AppTheme m_app_theme = AppTheme::System;
    Theme m_system_theme = Theme::Light;
    std::map<std::string, std::string, std::less<>> m_failures;
    std::map<std::string, FakeWindow, std::less<>> m_windows;
    std::map<std::string, FakeView, std::less<>> m_views;
    std::vector<std::string> m_window_order;
    std::vector<std::string> m_view_order;
    std::vector<EmittedEvent> m_emitted;
    std::vector<DeliveredScript> m_delivered;
    std::vector<Grant> m_grants;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_drags;
    mutable std::vector<std::string> m_journal;
};

}  // namespace kestrova::host::fake
