#pragma once

// The layer both backends go through for windows and views. It keeps every window and view
// by label, forwards calls made off the main thread to it (posted and waited for), answers
// "window not found" and "view not found", holds the handlers and fires them, and runs the
// page window operations. A backend only makes toolkit windows and views (NativeWindow,
// NativeView) and reports what happens to them through the report_* methods.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge_host.h"

namespace kestrova::host {

inline constexpr std::string_view WINDOW_NOT_FOUND = "window not found";
inline constexpr std::string_view VIEW_NOT_FOUND = "view not found";

class SharedHost : public BridgeHost {
public:
    // ---- windows: any thread (see Host) ---------------------------------------------------
    Result<void> create_window(std::string_view label, const WindowOptions& options) final;
    bool has_window(std::string_view label) const final;
    Result<void> show_window(std::string_view label) final;
    Result<void> hide_window(std::string_view label) final;
    Result<void> focus_window(std::string_view label) final;
    Result<void> unminimize_window(std::string_view label) final;
    Result<void> centre_window(std::string_view label) final;
    Result<void> close_window(std::string_view label) final;
    Result<void> request_close_window(std::string_view label) final;
    Result<bool> is_window_visible(std::string_view label) const final;
    Result<PhysicalPosition> outer_position(std::string_view label) const final;
    Result<void> set_outer_position(std::string_view label, PhysicalPosition position) final;
    Result<PhysicalSize> inner_size(std::string_view label) const final;
    Result<void> set_inner_size(std::string_view label, PhysicalSize size) final;
    Result<double> scale_factor(std::string_view label) const final;
    Result<ScreenLayout> screen_layout(std::string_view label) const final;
    Result<Theme> window_theme(std::string_view label) const final;
    Result<void> set_always_on_top(std::string_view label, bool on) final;
    Result<void> set_visible_on_all_workspaces(std::string_view label, bool on) final;
    Result<void> paint_window_unseen(std::string_view label) final;
    Result<void> set_window_event_handler(std::string_view label, WindowEventHandler handler) final;

    // ---- views: any thread (see Host) -----------------------------------------------------
    Result<void> create_view(std::string_view label, const ViewOptions& options) final;
    bool has_view(std::string_view label) const final;
    Result<void> show_view(std::string_view label) final;
    Result<void> hide_view(std::string_view label) final;
    Result<void> focus_view(std::string_view label) final;
    Result<void> close_view(std::string_view label) final;
    Result<void> navigate_view(std::string_view label, std::string_view url) final;
    Result<void> reload_view(std::string_view label) final;
    Result<void> evaluate_script(std::string_view label, std::string_view script) final;
    Result<std::string> view_url(std::string_view label) const final;
    Result<std::string> view_window(std::string_view label) const final;
    Result<void> set_view_background(std::string_view label, Rgba colour) final;
    Result<void> set_navigation_handler(std::string_view label, NavigationHandler handler) final;
    Result<void> set_new_window_handler(std::string_view label, NewWindowHandler handler) final;
    Result<void> set_page_load_handler(std::string_view label, PageLoadHandler handler) final;
    Result<void> set_download_handler(std::string_view label, DownloadHandler handler) final;
    bool take_user_gesture(std::string_view label) final;
    bool is_saved_download(std::string_view path) const final;

    // ---- reports from the backend: main thread --------------------------------------------
    // A close was asked (title bar, request_close); true when the window's handler keeps it.
    bool report_close_requested(std::string_view window);
    void report_focus(std::string_view window, bool gained);
    // The window is going away: its handler hears Destroyed, then it and its views are
    // dropped. The loop ends with the last window.
    void report_window_destroyed(std::string_view window);
    // The user clicked or pressed a key in the view: the next navigation shortly after may
    // act for them (NavigationRequest::take_user_gesture).
    void report_user_gesture(std::string_view view);
    // True when the view's navigation handler lets the view go to `url`.
    // A local view never leaves the local scheme: any other address is refused whatever its
    // handler answers, and one the user clicked as a link (http or https) goes to the default
    // browser instead.
    bool report_navigation(std::string_view view, const std::string& url, bool link_click = false);
    // The page asked for a new window, which is always refused; true when a handler heard it.
    bool report_new_window(std::string_view view, const std::string& url);
    void report_page_load(std::string_view view, PageLoadStage stage, const std::string& url);
    // A new document committed in the view: it decides what the page may call from now on,
    // and the old document's listeners are gone with it.
    void report_commit(std::string_view view, const std::string& url);
    // The view's page is gone (its web process ended): so are its listeners.
    void report_page_gone(std::string_view view);
    // The handler's answer; nothing without a handler or a view.
    std::optional<bool> report_download(std::string_view view, const DownloadEvent& event);
    void report_page_message(std::string_view view, std::string_view message, const Responder& responder);
    void report_drop(std::string_view view, const std::vector<std::string>& paths);

protected:
    using BridgeHost::BridgeHost;

    // Main thread. The toolkit window for a new label.
    virtual Result<std::unique_ptr<NativeWindow>> make_window(std::string_view label, const WindowOptions& options) = 0;
    // Main thread. The toolkit view for a new label, inside `window`, with the bridge script
    // ahead of the options' own scripts. It starts loading only when asked to (NativeView::load).
    virtual Result<std::unique_ptr<NativeView>> make_view(std::string_view label, const ViewOptions& options,
                                                          NativeWindow& window, const ViewBridgeSetup& bridge) = 0;
    // Main thread. Every operation on a window or view passes here first, before the label is
    // looked up; an error is the operation's answer.
    virtual Result<void> admit(std::string_view operation, std::string_view label) const;
    // Main thread. Drops every view and window without telling their handlers.
    void drop_all();
    // Main thread. The clock a user's input is timed by; a test host keeps its own.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

    Result<std::string> committed_url(std::string_view view_label) const override;
    Result<nlohmann::json> run_window_op(std::string_view window_label, const WindowOp& op,
                                         const nlohmann::json& args) override;

private:
    struct WindowSlot {
        std::unique_ptr<NativeWindow> native;
        WindowEventHandler handler;
    };
    // A first load that waits for the view to be shown (ViewOptions::load_when_shown).
    struct WaitingLoad {
        std::string url;
        std::function<std::vector<std::string>()> scripts;
    };
    struct ViewSlot {
        std::unique_ptr<NativeView> native;
        std::string window;
        std::string committed_url;
        bool local = false;  // shows the program's own pages
        std::optional<WaitingLoad> waiting;
        // The user's latest input in the view that nothing has spent yet.
        std::optional<std::chrono::steady_clock::time_point> user_gesture;
        NavigationHandler on_navigation;
        NewWindowHandler on_new_window;
        PageLoadHandler on_page_load;
        DownloadHandler on_download;
    };

    // Runs `fn` with the labelled window's slot on the main thread: forwarded there and waited
    // for, admitted, looked up, or answered "window not found".
    template <typename Slot, typename Fn>
    auto with_slot(std::map<std::string, Slot, std::less<>>& slots, std::string_view missing,
                   std::string_view operation, std::string_view label, Fn& fn) const
        -> decltype(fn(std::declval<Slot&>()));
    template <typename Fn>
    auto with_window(std::string_view operation, std::string_view label, Fn&& fn) const
        -> decltype(fn(std::declval<WindowSlot&>()));
    template <typename Fn>
    auto with_view(std::string_view operation, std::string_view label, Fn&& fn) const
        -> decltype(fn(std::declval<ViewSlot&>()));
    // Starts the view's first load: its late scripts first, then `url`.
    static void first_load(ViewSlot& view, const std::string& url,
                           const std::function<std::vector<std::string>()>& scripts);
    // Starts the first load when it still waits; true when it did.
    static bool start_waiting_load(ViewSlot& view);
    // The request handed to the view's handlers, spending the view's gesture when asked.
    NavigationRequest navigation_request(std::string_view view, const std::string& url);
    // The handler's event after it ran (nothing happens without a window).
    WindowEvent fire(std::string_view window, WindowEventKind kind);

    // Main thread only; mutable so that queries can look up.
    mutable std::map<std::string, WindowSlot, std::less<>> m_windows;
    mutable std::map<std::string, ViewSlot, std::less<>> m_views;
    // Where the downloads of this run were saved, newest last; the oldest go beyond a bound.
    std::deque<std::string> m_saved_downloads;
};

}  // namespace kestrova::host
