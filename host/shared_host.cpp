/*
 * Keeps two label-keyed maps, one of window slots and one of view slots, each holding the native
 * object, its handlers and its state, and touches them only on the main thread. A call from
 * another thread is sent through call() and re-entered on the main thread. Each operation passes
 * admit, then looks up its slot and runs against the native object; with_slot gathers this. A view
 * belongs to a window by label and is dropped with it. A view made hidden with load_when_shown
 * keeps its first load waiting until it is shown, navigated or reloaded. The report_* methods take
 * events from the native side, update slot state and pass the events on to the stored handlers;
 * destroying the last window calls quit(0).
 */
#include "host/shared_host.h"

#include <algorithm>
#include <utility>

#include "host/ipc_client.h"

namespace kestrova::host {

namespace {

// Yields texts such as "a window labelled main already exists".
Error already_exists(std::string_view kind, std::string_view label) {
    return make_error("a " + std::string(kind) + " labelled " + std::string(label) + " already exists");
}

}  // namespace

// The return type follows fn, so each operation keeps its own result type, and R(...) turns an
// admit failure or a missing-label error into it. The const_cast is needed because call is
// non-const.
template <typename Slot, typename Fn>
auto SharedHost::with_slot(std::map<std::string, Slot, std::less<>>& slots, std::string_view missing,
                           std::string_view operation, std::string_view label, Fn& fn) const
    -> decltype(fn(std::declval<Slot&>())) {
    using R = decltype(fn(std::declval<Slot&>()));
    // From another thread the whole lookup, including admit, is repeated on the main thread.
    if (!is_main_thread()) {
        return const_cast<SharedHost*>(this)->call(
            [&]() -> R { return with_slot(slots, missing, operation, label, fn); });
    }
    if (auto admitted = admit(operation, label); !admitted) {
        return R(admitted.failure());
    }
    // An unknown label fails with the caller's missing text (WINDOW_NOT_FOUND or VIEW_NOT_FOUND).
    auto it = slots.find(label);
    if (it == slots.end()) {
        return R(make_error(std::string(missing)));
    }
    return fn(it->second);
}

template <typename Fn>
auto SharedHost::with_window(std::string_view operation, std::string_view label, Fn&& fn) const
    -> decltype(fn(std::declval<WindowSlot&>())) {
    return with_slot(m_windows, WINDOW_NOT_FOUND, operation, label, fn);
}

template <typename Fn>
auto SharedHost::with_view(std::string_view operation, std::string_view label, Fn&& fn) const
    -> decltype(fn(std::declval<ViewSlot&>())) {
    return with_slot(m_views, VIEW_NOT_FOUND, operation, label, fn);
}

// Grants every operation; with_slot and the create calls pass it the operation name and the label.
Result<void> SharedHost::admit(std::string_view, std::string_view) const { return {}; }

// ---- windows ------------------------------------------------------------------------------

Result<void> SharedHost::create_window(std::string_view label, const WindowOptions& options) {
    if (!is_main_thread()) {
        return call([&] { return create_window(label, options); });
    }
    if (auto admitted = admit("create_window", label); !admitted) {
        return admitted;
    }
    // A duplicate label is refused before any native window is made.
    if (m_windows.contains(label)) {
        return already_exists("window", label);
    }
    auto native = make_window(label, options);
    if (!native) {
        return native.failure();
    }
    // The slot is added only after the native window exists, and it starts with no event handler.
    m_windows.emplace(std::string(label), WindowSlot{std::move(native).value(), {}});
    return {};
}

bool SharedHost::has_window(std::string_view label) const {
    if (!is_main_thread()) {
        return const_cast<SharedHost*>(this)->call([&] { return has_window(label); });
    }
    return m_windows.contains(label);
}

Result<void> SharedHost::show_window(std::string_view label) {
    return with_window("show_window", label,
                       [](WindowSlot& w) -> Result<void> { return w.native->show(), Result<void>(); });
}

Result<void> SharedHost::hide_window(std::string_view label) {
    return with_window("hide_window", label, [](WindowSlot& w) { return w.native->hide(), Result<void>(); });
}

Result<void> SharedHost::focus_window(std::string_view label) {
    return with_window("focus_window", label, [](WindowSlot& w) { return w.native->focus(), Result<void>(); });
}

Result<void> SharedHost::unminimize_window(std::string_view label) {
    return with_window("unminimize_window", label,
                       [](WindowSlot& w) { return w.native->unminimize(), Result<void>(); });
}

// Unlike its neighbours, it passes on the native centre's own result, which can fail.
Result<void> SharedHost::centre_window(std::string_view label) {
    return with_window("centre_window", label, [](WindowSlot& w) { return w.native->centre(); });
}

Result<void> SharedHost::close_window(std::string_view label) {
    // The window reports itself destroyed, which drops the slot: nothing of it is used after.
    return with_window("close_window", label, [](WindowSlot& w) { return w.native->close(), Result<void>(); });
}

Result<void> SharedHost::request_close_window(std::string_view label) {
    return with_window("request_close_window", label,
                       [](WindowSlot& w) { return w.native->request_close(), Result<void>(); });
}

// Fails for an unknown label rather than answering false.
Result<bool> SharedHost::is_window_visible(std::string_view label) const {
    return with_window("is_window_visible", label, [](WindowSlot& w) -> Result<bool> { return w.native->visible(); });
}

Result<PhysicalPosition> SharedHost::outer_position(std::string_view label) const {
    return with_window("outer_position", label,
                       [](WindowSlot& w) -> Result<PhysicalPosition> { return w.native->outer_position(); });
}

Result<void> SharedHost::set_outer_position(std::string_view label, PhysicalPosition position) {
    return with_window("set_outer_position", label,
                       [&](WindowSlot& w) { return w.native->set_outer_position(position), Result<void>(); });
}

Result<PhysicalSize> SharedHost::inner_size(std::string_view label) const {
    return with_window("inner_size", label,
                       [](WindowSlot& w) -> Result<PhysicalSize> { return w.native->inner_size(); });
}

Result<void> SharedHost::set_inner_size(std::string_view label, PhysicalSize size) {
    return with_window("set_inner_size", label,
                       [&](WindowSlot& w) { return w.native->set_inner_size(size), Result<void>(); });
}

Result<double> SharedHost::scale_factor(std::string_view label) const {
    return with_window("scale_factor", label, [](WindowSlot& w) -> Result<double> { return w.native->scale_factor(); });
}

Result<ScreenLayout> SharedHost::screen_layout(std::string_view label) const {
    return with_window("screen_layout", label,
                       [](WindowSlot& w) -> Result<ScreenLayout> { return w.native->screen_layout(); });
}

// Answers the service's effective theme, whatever the window; the window only has to exist.
Result<Theme> SharedHost::window_theme(std::string_view label) const {
    return with_window("window_theme", label,
                       [this](WindowSlot&) -> Result<Theme> { return services().theme->effective_theme(); });
}

Result<void> SharedHost::set_always_on_top(std::string_view label, bool on) {
    return with_window("set_always_on_top", label,
                       [&](WindowSlot& w) { return w.native->set_always_on_top(on), Result<void>(); });
}

Result<void> SharedHost::set_visible_on_all_workspaces(std::string_view label, bool on) {
    return with_window("set_visible_on_all_workspaces", label,
                       [&](WindowSlot& w) { return w.native->set_visible_on_all_workspaces(on), Result<void>(); });
}

Result<void> SharedHost::paint_window_unseen(std::string_view label) {
    return with_window("paint_window_unseen", label,
                       [](WindowSlot& w) { return w.native->paint_unseen(), Result<void>(); });
}

Result<void> SharedHost::set_window_event_handler(std::string_view label, WindowEventHandler handler) {
    return with_window("set_window_event_handler", label, [&](WindowSlot& w) {
        w.handler = std::move(handler);
        return Result<void>();
    });
}

Result<nlohmann::json> SharedHost::run_window_op(std::string_view window_label, const WindowOp& op,
                                                 const nlohmann::json& args) {
    // The admit check sees the prefixed operation name, not the bare name of the window operation.
    const std::string operation = std::string(WINDOW_OP_PREFIX) + std::string(op.name);
    return with_window(operation, window_label,
                       [&](WindowSlot& w) { return op.run(*w.native, services().theme->effective_theme(), args); });
}

// ---- views --------------------------------------------------------------------------------

Result<void> SharedHost::create_view(std::string_view label, const ViewOptions& options) {
    // Order of checks: admit, duplicate label, owning window, non-empty URL. Only then is a bridge
    // registered, so a refused request leaves nothing behind.
    if (!is_main_thread()) {
        return call([&] { return create_view(label, options); });
    }
    if (auto admitted = admit("create_view", label); !admitted) {
        return admitted;
    }
    if (m_views.contains(label)) {
        return already_exists("view", label);
    }
    auto window = m_windows.find(options.window);
    if (window == m_windows.end()) {
        return make_error(std::string(WINDOW_NOT_FOUND));
    }
    // The URL the view is given is fixed here, at creation, even when its load waits.
    const std::string url = options.url.resolved();
    if (url.empty()) {
        return make_error("empty URL");
    }
    // The bridge key is registered under this view and window and built into the client script the
    // view is made with.
    ViewBridgeSetup bridge;
    bridge.key = register_view_bridge(label, options.window);
    bridge.script = ipc_client_script(label, options.window, bridge.key);
    auto native = make_view(label, options, *window->second.native, bridge);
    // The key is unregistered again, so no key stays registered for a view that was never made.
    if (!native) {
        forget_view_bridge(label);
        return native.failure();
    }
    ViewSlot& slot = m_views[std::string(label)];
    slot.native = std::move(native).value();
    slot.window = options.window;
    slot.local = options.url.kind == ViewUrl::Kind::Local;
    // A load waits only when both hold: load_when_shown is set and the view starts hidden. Any
    // other view loads at once.
    if (options.load_when_shown && !options.visible) {
        slot.waiting = WaitingLoad{url, options.scripts_at_first_load};
    } else {
        first_load(slot, url, options.scripts_at_first_load);
    }
    return {};
}

void SharedHost::first_load(ViewSlot& view, const std::string& url,
                            const std::function<std::vector<std::string>()>& scripts) {
    // The scripts function is called only now, at the first load, so a waiting view gets the
    // scripts as they are when it is shown. They are added before the load so that the first page
    // already has them.
    if (scripts) {
        view.native->add_scripts(scripts());
    }
    view.native->load(url);
}

bool SharedHost::start_waiting_load(ViewSlot& view) {
    if (!view.waiting) {
        return false;
    }
    // The slot stops waiting before the load starts. The return value tells show, navigate and
    // reload whether a waiting load was used.
    WaitingLoad waiting = std::move(*view.waiting);
    view.waiting.reset();
    first_load(view, waiting.url, waiting.scripts);
    return true;
}

bool SharedHost::has_view(std::string_view label) const {
    if (!is_main_thread()) {
        return const_cast<SharedHost*>(this)->call([&] { return has_view(label); });
    }
    return m_views.contains(label);
}

// A waiting first load starts before the view is shown.
Result<void> SharedHost::show_view(std::string_view label) {
    return with_view("show_view", label, [](ViewSlot& v) {
        start_waiting_load(v);
        v.native->show();
        return Result<void>();
    });
}

Result<void> SharedHost::hide_view(std::string_view label) {
    return with_view("hide_view", label, [](ViewSlot& v) { return v.native->hide(), Result<void>(); });
}

Result<void> SharedHost::focus_view(std::string_view label) {
    return with_view("focus_view", label, [](ViewSlot& v) { return v.native->focus(), Result<void>(); });
}

Result<void> SharedHost::close_view(std::string_view label) {
    return with_view("close_view", label, [&](ViewSlot& v) {
        const std::string name(label);
        // The native view is moved out so that it outlives the erase and can still be closed
        // afterwards.
        auto native = std::move(v.native);
        // The slot goes first, so nothing the view reports while it closes reaches a handler.
        forget_view_bridge(name);
        m_views.erase(name);
        native->close();
        return Result<void>();
    });
}

Result<void> SharedHost::navigate_view(std::string_view label, std::string_view url) {
    return with_view("navigate_view", label, [&](ViewSlot& v) -> Result<void> {
        if (url.empty()) {
            return make_error("empty URL");
        }
        // For a waiting view the new URL replaces the waiting one and starts the load at once.
        if (v.waiting) {
            // The new address replaces the one that waited; the late scripts still go first.
            v.waiting->url = std::string(url);
            start_waiting_load(v);
            return {};
        }
        v.native->load(std::string(url));
        return {};
    });
}

// In a waiting view the first load starts in place of a reload.
Result<void> SharedHost::reload_view(std::string_view label) {
    return with_view("reload_view", label, [](ViewSlot& v) {
        if (!start_waiting_load(v)) {
            v.native->reload();
        }
        return Result<void>();
    });
}

// The script is dropped silently in a waiting view, and the call still succeeds.
Result<void> SharedHost::evaluate_script(std::string_view label, std::string_view script) {
    return with_view("evaluate_script", label, [&](ViewSlot& v) {
        // No page runs in a view whose first load waits, and none should start for a script.
        if (!v.waiting) {
            v.native->evaluate(std::string(script));
        }
        return Result<void>();
    });
}

// A waiting view reports the URL it will load, not the native view's current one.
Result<std::string> SharedHost::view_url(std::string_view label) const {
    return with_view("view_url", label,
                     [](ViewSlot& v) -> Result<std::string> { return v.waiting ? v.waiting->url : v.native->url(); });
}

Result<std::string> SharedHost::view_window(std::string_view label) const {
    return with_view("view_window", label, [](ViewSlot& v) -> Result<std::string> { return v.window; });
}

// Holds the URL set by the latest report_commit; empty until the first commit.
Result<std::string> SharedHost::committed_url(std::string_view label) const {
    return with_view("committed_url", label, [](ViewSlot& v) -> Result<std::string> { return v.committed_url; });
}

Result<void> SharedHost::set_view_background(std::string_view label, Rgba colour) {
    return with_view("set_view_background", label,
                     [&](ViewSlot& v) { return v.native->set_background(colour), Result<void>(); });
}

Result<void> SharedHost::set_navigation_handler(std::string_view label, NavigationHandler handler) {
    return with_view("set_navigation_handler", label, [&](ViewSlot& v) {
        v.on_navigation = std::move(handler);
        return Result<void>();
    });
}

Result<void> SharedHost::set_new_window_handler(std::string_view label, NewWindowHandler handler) {
    return with_view("set_new_window_handler", label, [&](ViewSlot& v) {
        v.on_new_window = std::move(handler);
        return Result<void>();
    });
}

Result<void> SharedHost::set_page_load_handler(std::string_view label, PageLoadHandler handler) {
    return with_view("set_page_load_handler", label, [&](ViewSlot& v) {
        v.on_page_load = std::move(handler);
        return Result<void>();
    });
}

Result<void> SharedHost::set_download_handler(std::string_view label, DownloadHandler handler) {
    return with_view("set_download_handler", label, [&](ViewSlot& v) {
        v.on_download = std::move(handler);
        return Result<void>();
    });
}

// ---- reports ------------------------------------------------------------------------------

WindowEvent SharedHost::fire(std::string_view window, WindowEventKind kind) {
    // The event is returned so that a caller can read what the handler set on it, such as
    // prevent_close. An unknown window or one with no handler gets the event unchanged.
    WindowEvent event{kind, std::string(window)};
    auto it = m_windows.find(window);
    if (it == m_windows.end() || !it->second.handler) {
        return event;
    }
    auto handler = it->second.handler;  // the handler may replace itself
    handler(event);
    return event;
}

// True only when the handler set prevent_close on the event.
bool SharedHost::report_close_requested(std::string_view window) {
    return fire(window, WindowEventKind::CloseRequested).prevent_close;
}

void SharedHost::report_focus(std::string_view window, bool gained) {
    fire(window, gained ? WindowEventKind::FocusGained : WindowEventKind::FocusLost);
}

void SharedHost::report_window_destroyed(std::string_view window) {
    // The label may live in the window that is about to go.
    const std::string label(window);
    fire(label, WindowEventKind::Destroyed);
    // The window's views and their bridge keys are dropped before the window's own slot.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (it->second.window == label) {
            forget_view_bridge(it->first);
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    // The native window is moved out, so it is destroyed only at the end of this block, after its
    // slot is gone.
    if (auto it = m_windows.find(label); it != m_windows.end()) {
        auto native = std::move(it->second.native);
        m_windows.erase(it);
    }
    // The loop ends by itself when the last window is gone.
    if (m_windows.empty()) {
        quit(0);
    }
}

// Records the time of the latest input in that view; an unknown view is ignored.
void SharedHost::report_user_gesture(std::string_view view) {
    if (auto it = m_views.find(view); it != m_views.end()) {
        it->second.user_gesture = now();
    }
}

bool SharedHost::take_user_gesture(std::string_view label) {
    if (!is_main_thread()) {
        return call([&] { return take_user_gesture(label); });
    }
    auto it = m_views.find(label);
    if (it == m_views.end() || !it->second.user_gesture) {
        return false;
    }
    // The gesture is cleared before its age is checked, so a stale one is consumed and returns
    // false, and a fresh one counts only once.
    const auto at = *std::exchange(it->second.user_gesture, std::nullopt);
    return now() - at <= USER_GESTURE_WINDOW;
}

// The request carries a callback with the label copied, so a handler can consume the view's
// gesture when it decides, even after this call.
NavigationRequest SharedHost::navigation_request(std::string_view view, const std::string& url) {
    return NavigationRequest{url, [this, label = std::string(view)] { return take_user_gesture(label); }};
}

// Example: a local view following an https link click: the handler is asked and its answer
// ignored, the URL opens in the desktop's handler, and the navigation is refused. For any other
// view, a missing handler allows the navigation.
bool SharedHost::report_navigation(std::string_view view, const std::string& url, bool link_click) {
    auto it = m_views.find(view);
    if (it != m_views.end() && it->second.local && !is_local_url(url)) {
        // Whatever asked for it (a link dropped on the window, a script), a foreign page never
        // stands in the program's own window. A handler still hears of it, but cannot let it in.
        if (auto handler = it->second.on_navigation) {
            (void)handler(navigation_request(view, url));
        }
        // Only a link click to http or https goes to the opener; other schemes, and navigations
        // with no click, are simply refused.
        if (link_click && (url.starts_with("http://") || url.starts_with("https://"))) {
            (void)services().opener->open_url(url);
        }
        return false;
    }
    if (it == m_views.end() || !it->second.on_navigation) {
        return true;
    }
    auto handler = it->second.on_navigation;
    return handler(navigation_request(view, url));
}

// With no handler the host declines to make a window. With a handler it always reports the request
// as handled, whatever the handler does.
bool SharedHost::report_new_window(std::string_view view, const std::string& url) {
    auto it = m_views.find(view);
    if (it == m_views.end() || !it->second.on_new_window) {
        return false;
    }
    auto handler = it->second.on_new_window;
    handler(navigation_request(view, url));
    return true;
}

// A stage for an unknown view or one with no handler is dropped.
void SharedHost::report_page_load(std::string_view view, PageLoadStage stage, const std::string& url) {
    auto it = m_views.find(view);
    if (it == m_views.end() || !it->second.on_page_load) {
        return;
    }
    auto handler = it->second.on_page_load;
    handler(stage, url);
}

// A new page is committed, so the view's listeners are reset along with the recorded URL.
void SharedHost::report_commit(std::string_view view, const std::string& url) {
    auto it = m_views.find(view);
    if (it == m_views.end()) {
        return;
    }
    it->second.committed_url = url;
    reset_view_listeners(view);
}

void SharedHost::report_page_gone(std::string_view view) { reset_view_listeners(view); }

// A download is recorded for reveal only when the view has a download handler and the download
// finished successfully with a path. At most 1000 paths are kept, dropping the oldest. nullopt
// means no handler was there to decide.
std::optional<bool> SharedHost::report_download(std::string_view view, const DownloadEvent& event) {
    auto it = m_views.find(view);
    if (it == m_views.end() || !it->second.on_download) {
        return std::nullopt;
    }
    auto handler = it->second.on_download;
    if (event.kind == DownloadEvent::Kind::Finished && event.success && event.path) {
        constexpr std::size_t REMEMBERED = 1000;
        m_saved_downloads.push_back(*event.path);
        if (m_saved_downloads.size() > REMEMBERED) {
            m_saved_downloads.pop_front();
        }
    }
    return handler(event);
}

// A linear search over the remembered paths; the text must match exactly.
bool SharedHost::is_saved_download(std::string_view path) const {
    if (!is_main_thread()) {
        return const_cast<SharedHost*>(this)->call([&] { return is_saved_download(path); });
    }
    return std::find(m_saved_downloads.begin(), m_saved_downloads.end(), path) != m_saved_downloads.end();
}

void SharedHost::report_page_message(std::string_view view, std::string_view message, const Responder& responder) {
    handle_page_message(view, message, responder);
}

void SharedHost::report_drop(std::string_view view, const std::vector<std::string>& paths) {
    emit_to(view, DROP_EVENT, drop_event_payload(paths));
}

// Bridge keys are forgotten before the maps are cleared, and views are cleared before windows.
void SharedHost::drop_all() {
    for (auto& [label, slot] : m_views) {
        forget_view_bridge(label);
    }
    m_views.clear();
    m_windows.clear();
}

}  // namespace kestrova::host
