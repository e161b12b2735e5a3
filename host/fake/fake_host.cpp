#include "host/fake/fake_host.h"

#include "host/fake/fake_process_launcher.h"
#include "host/fake/fake_dialogs.h"
#include "host/fake/fake_global_shortcuts.h"
#include "host/fake/memory_credential_store.h"
#include "host/fake/memory_launch_at_login.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace kestrova::host::fake {

namespace {

constexpr const char* WINDOW_NOT_FOUND = "window not found";
constexpr const char* VIEW_NOT_FOUND = "view not found";

const char* theme_name(AppTheme theme) {
    switch (theme) {
        case AppTheme::Light:
            return "light";
        case AppTheme::Dark:
            return "dark";
        case AppTheme::System:
            break;
    }
    return "system";
}

std::uint32_t physical(double logical, double scale) {
    return static_cast<std::uint32_t>(std::lround(std::max(0.0, logical) * scale));
}

}  // namespace

// ---- FakeCall -----------------------------------------------------------------------------

std::optional<InvokeOutcome> FakeCall::outcome() const {
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

std::optional<InvokeOutcome> FakeCall::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    m_settled.wait_for(lock, timeout, [&] { return m_outcome.has_value(); });
    return m_outcome;
}

std::optional<std::thread::id> FakeCall::settled_on() const {
    std::lock_guard lock(m_mutex);
    return m_thread;
}

void FakeCall::settle(InvokeOutcome outcome) {
    {
        std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        m_thread = std::this_thread::get_id();
    }
    m_settled.notify_all();
}

// ---- application --------------------------------------------------------------------------

FakeHost::FakeHost() : FakeHost(Acl::compiled().value()) {}

FakeHost::FakeHost(Acl acl) : BridgeHost(std::move(acl)), m_main_thread(std::this_thread::get_id()) {
    // Commands that reach the credential store find an empty one unless a test sets its own.
    manage<CredentialStore>(std::make_shared<MemoryCredentialStore>());
    // Nothing is ever started from a test unless it sets a real launcher.
    manage<ProcessLauncher>(std::make_shared<FakeProcessLauncher>());
    manage<GlobalShortcuts>(std::make_shared<FakeGlobalShortcuts>());
    manage<LaunchAtLogin>(std::make_shared<MemoryLaunchAtLogin>());
    manage<Dialogs>(std::make_shared<FakeDialogs>());
}

int FakeHost::run(SetupStep setup) {
    note("run");
    if (setup) {
        if (auto ready = setup(*this); !ready) {
            std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
            return 1;
        }
    }
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_task_ready.wait(lock, [&] { return !m_tasks.empty() || m_quit_status.has_value(); });
            if (m_tasks.empty()) {
                return *m_quit_status;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void FakeHost::quit(int status) {
    note("quit " + std::to_string(status));
    {
        std::lock_guard lock(m_mutex);
        m_quit_status = status;
    }
    m_task_ready.notify_all();
}

void FakeHost::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_task_ready.notify_all();
}

bool FakeHost::is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

void FakeHost::run_posted() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void FakeHost::set_app_theme(AppTheme theme) {
    note(std::string("set_app_theme ") + theme_name(theme));
    std::lock_guard lock(m_mutex);
    m_app_theme = theme;
}

AppTheme FakeHost::app_theme() const {
    std::lock_guard lock(m_mutex);
    return m_app_theme;
}

void FakeHost::set_system_theme(Theme theme) {
    std::lock_guard lock(m_mutex);
    m_system_theme = theme;
}

Result<void> FakeHost::grant_permissions(std::string_view view_label, std::string_view origin,
                                         const std::vector<std::string>& permissions, std::string_view identifier) {
    note("grant_permissions " + std::string(view_label) + " " + std::string(origin));
    if (auto failed = check("grant_permissions", view_label); !failed) {
        return failed;
    }
    auto granted = BridgeHost::grant_permissions(view_label, origin, permissions, identifier);
    if (granted) {
        std::lock_guard lock(m_mutex);
        m_grants.push_back({std::string(identifier), std::string(view_label), std::string(origin), permissions});
    }
    return granted;
}

Result<void> FakeHost::open_url(std::string_view url) {
    note("open_url " + std::string(url));
    if (auto failed = check("open_url", url); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_opened.emplace_back(url);
    return {};
}

void FakeHost::fail(std::string operation, std::string error) {
    std::lock_guard lock(m_mutex);
    m_failures[std::move(operation)] = std::move(error);
}

void FakeHost::clear_failures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

Result<void> FakeHost::check(std::string_view operation, std::string_view) const {
    std::lock_guard lock(m_mutex);
    if (auto it = m_failures.find(operation); it != m_failures.end()) {
        return make_error(it->second);
    }
    return {};
}

void FakeHost::note(std::string entry) const {
    std::lock_guard lock(m_mutex);
    m_journal.push_back(std::move(entry));
}

// ---- windows ------------------------------------------------------------------------------

Result<void> FakeHost::create_window(std::string_view label, const WindowOptions& options) {
    note("create_window " + std::string(label));
    if (auto failed = check("create_window", label); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    if (m_windows.contains(label)) {
        return make_error("a window labelled " + std::string(label) + " already exists");
    }
    FakeWindow window;
    window.label = std::string(label);
    window.options = options;
    window.visible = options.visible;
    window.always_on_top = options.always_on_top;
    window.visible_on_all_workspaces = options.visible_on_all_workspaces;
    window.size = {physical(options.inner_size.width, window.scale), physical(options.inner_size.height, window.scale)};
    m_windows.emplace(window.label, std::move(window));
    m_window_order.emplace_back(label);
    return {};
}

bool FakeHost::has_window(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    return m_windows.contains(label);
}

template <typename Item, typename Change>
Result<void> FakeHost::change_item(std::map<std::string, Item, std::less<>>& items, const char* missing,
                                   std::string_view operation, std::string_view label, Change change) {
    note(std::string(operation) + " " + std::string(label));
    if (auto failed = check(operation, label); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    auto it = items.find(label);
    if (it == items.end()) {
        return make_error(missing);
    }
    change(it->second);
    return {};
}

#define KESTROVA_FAKE_WINDOW_OP(name, body) \
    return change_item(m_windows, WINDOW_NOT_FOUND, #name, label, [&](FakeWindow& window) { body; });

Result<void> FakeHost::show_window(std::string_view label) {
    KESTROVA_FAKE_WINDOW_OP(show_window, window.visible = true)
}

Result<void> FakeHost::hide_window(std::string_view label) {
    KESTROVA_FAKE_WINDOW_OP(hide_window, window.visible = false; window.focused = false)
}

Result<void> FakeHost::focus_window(std::string_view label) {
    KESTROVA_FAKE_WINDOW_OP(focus_window, window.focused = true; ++window.focus_requests)
}

Result<void> FakeHost::unminimize_window(std::string_view label) {
    KESTROVA_FAKE_WINDOW_OP(unminimize_window, window.minimized = false)
}

Result<void> FakeHost::centre_window(std::string_view label) {
    KESTROVA_FAKE_WINDOW_OP(centre_window, window.position = {})
}

Result<void> FakeHost::set_outer_position(std::string_view label, PhysicalPosition position) {
    KESTROVA_FAKE_WINDOW_OP(set_outer_position, window.position = position)
}

Result<void> FakeHost::set_inner_size(std::string_view label, PhysicalSize size) {
    KESTROVA_FAKE_WINDOW_OP(set_inner_size, window.size = size)
}

Result<void> FakeHost::set_always_on_top(std::string_view label, bool on) {
    KESTROVA_FAKE_WINDOW_OP(set_always_on_top, window.always_on_top = on)
}

Result<void> FakeHost::set_visible_on_all_workspaces(std::string_view label, bool on) {
    KESTROVA_FAKE_WINDOW_OP(set_visible_on_all_workspaces, window.visible_on_all_workspaces = on)
}

Result<void> FakeHost::set_window_event_handler(std::string_view label, WindowEventHandler handler) {
    KESTROVA_FAKE_WINDOW_OP(set_window_event_handler, window.handler = std::move(handler))
}

#undef KESTROVA_FAKE_WINDOW_OP

void FakeHost::destroy_window_locked(const std::string& label, std::vector<std::string>& closed_views) {
    m_windows.erase(label);
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (it->second.options.window == label) {
            closed_views.push_back(it->first);
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
}

Result<void> FakeHost::close_window(std::string_view label) {
    note("close_window " + std::string(label));
    if (auto failed = check("close_window", label); !failed) {
        return failed;
    }
    std::vector<std::string> closed_views;
    {
        std::lock_guard lock(m_mutex);
        if (!m_windows.contains(label)) {
            return make_error(WINDOW_NOT_FOUND);
        }
        destroy_window_locked(std::string(label), closed_views);
    }
    for (const auto& view : closed_views) {
        forget_view_bridge(view);
    }
    return {};
}

Result<void> FakeHost::request_close_window(std::string_view label) {
    note("request_close_window " + std::string(label));
    if (auto failed = check("request_close_window", label); !failed) {
        return failed;
    }
    if (!has_window(label)) {
        return make_error(WINDOW_NOT_FOUND);
    }
    fire_window_event(label, WindowEventKind::CloseRequested);
    return {};
}

#define KESTROVA_FAKE_WINDOW_QUERY(name, expr)                                \
    note(#name " " + std::string(label));                                     \
    if (auto failed = check(#name, label); !failed) {                         \
        return make_error(failed.error());                                    \
    }                                                                         \
    std::lock_guard lock(m_mutex);                                            \
    auto it = m_windows.find(label);                                          \
    if (it == m_windows.end()) {                                              \
        return make_error(WINDOW_NOT_FOUND);                                  \
    }                                                                         \
    [[maybe_unused]] const auto& window = it->second;                         \
    return expr;

Result<bool> FakeHost::is_window_visible(std::string_view label) const {
    KESTROVA_FAKE_WINDOW_QUERY(is_window_visible, window.visible)
}

Result<PhysicalPosition> FakeHost::outer_position(std::string_view label) const {
    KESTROVA_FAKE_WINDOW_QUERY(outer_position, window.position)
}

Result<PhysicalSize> FakeHost::inner_size(std::string_view label) const {
    KESTROVA_FAKE_WINDOW_QUERY(inner_size, window.size)
}

Result<double> FakeHost::scale_factor(std::string_view label) const {
    KESTROVA_FAKE_WINDOW_QUERY(scale_factor, window.scale)
}

Result<Theme> FakeHost::window_theme(std::string_view label) const {
    KESTROVA_FAKE_WINDOW_QUERY(window_theme, m_app_theme == AppTheme::Dark    ? Theme::Dark
                                             : m_app_theme == AppTheme::Light ? Theme::Light
                                                                              : m_system_theme)
}

#undef KESTROVA_FAKE_WINDOW_QUERY

// ---- views --------------------------------------------------------------------------------

Result<void> FakeHost::create_view(std::string_view label, const ViewOptions& options) {
    note("create_view " + std::string(label));
    if (auto failed = check("create_view", label); !failed) {
        return failed;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_views.contains(label)) {
            return make_error("a view labelled " + std::string(label) + " already exists");
        }
        if (!m_windows.contains(options.window)) {
            return make_error(WINDOW_NOT_FOUND);
        }
    }
    auto key = register_view_bridge(label, options.window);
    std::lock_guard lock(m_mutex);
    FakeView view;
    view.label = std::string(label);
    view.options = options;
    view.url = options.url.resolved();
    view.visible = options.visible;
    view.background = options.background;
    view.key = std::move(key);
    m_views.emplace(view.label, std::move(view));
    m_view_order.emplace_back(label);
    return {};
}

bool FakeHost::has_view(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    return m_views.contains(label);
}

#define KESTROVA_FAKE_VIEW_OP(name, body) \
    return change_item(m_views, VIEW_NOT_FOUND, #name, label, [&](FakeView& view) { body; });

Result<void> FakeHost::show_view(std::string_view label) { KESTROVA_FAKE_VIEW_OP(show_view, view.visible = true) }

Result<void> FakeHost::hide_view(std::string_view label) { KESTROVA_FAKE_VIEW_OP(hide_view, view.visible = false) }

Result<void> FakeHost::focus_view(std::string_view label) {
    KESTROVA_FAKE_VIEW_OP(focus_view, ++view.focus_requests)
}

Result<void> FakeHost::reload_view(std::string_view label) {
    auto reloaded = [&]() -> Result<void> { KESTROVA_FAKE_VIEW_OP(reload_view, ++view.reloads) }();
    if (reloaded) {
        reset_view_listeners(label);  // a new document, as in a real view
    }
    return reloaded;
}

Result<void> FakeHost::evaluate_script(std::string_view label, std::string_view script) {
    KESTROVA_FAKE_VIEW_OP(evaluate_script, view.scripts.emplace_back(script))
}

Result<void> FakeHost::set_view_background(std::string_view label, Rgba colour) {
    KESTROVA_FAKE_VIEW_OP(set_view_background, view.background = colour)
}

Result<void> FakeHost::navigate_view(std::string_view label, std::string_view url) {
    auto navigated = [&]() -> Result<void> {
        KESTROVA_FAKE_VIEW_OP(navigate_view, view.navigations.emplace_back(url); view.url = std::string(url))
    }();
    if (navigated) {
        reset_view_listeners(label);
    }
    return navigated;
}

Result<void> FakeHost::set_navigation_handler(std::string_view label, NavigationHandler handler) {
    KESTROVA_FAKE_VIEW_OP(set_navigation_handler, view.on_navigation = std::move(handler))
}

Result<void> FakeHost::set_new_window_handler(std::string_view label, NewWindowHandler handler) {
    KESTROVA_FAKE_VIEW_OP(set_new_window_handler, view.on_new_window = std::move(handler))
}

Result<void> FakeHost::set_page_load_handler(std::string_view label, PageLoadHandler handler) {
    KESTROVA_FAKE_VIEW_OP(set_page_load_handler, view.on_page_load = std::move(handler))
}

Result<void> FakeHost::set_download_handler(std::string_view label, DownloadHandler handler) {
    KESTROVA_FAKE_VIEW_OP(set_download_handler, view.on_download = std::move(handler))
}

#undef KESTROVA_FAKE_VIEW_OP

Result<void> FakeHost::close_view(std::string_view label) {
    note("close_view " + std::string(label));
    if (auto failed = check("close_view", label); !failed) {
        return failed;
    }
    {
        std::lock_guard lock(m_mutex);
        auto it = m_views.find(label);
        if (it == m_views.end()) {
            return make_error(VIEW_NOT_FOUND);
        }
        m_views.erase(it);
    }
    forget_view_bridge(label);
    return {};
}

Result<std::string> FakeHost::view_url(std::string_view label) const {
    if (auto failed = check("view_url", label); !failed) {
        return make_error(failed.error());
    }
    std::lock_guard lock(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end()) {
        return make_error(VIEW_NOT_FOUND);
    }
    return it->second.url;
}

Result<std::string> FakeHost::view_window(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end()) {
        return make_error(VIEW_NOT_FOUND);
    }
    return it->second.options.window;
}

// ---- events -------------------------------------------------------------------------------

void FakeHost::emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) {
    {
        std::lock_guard lock(m_mutex);
        m_emitted.push_back({std::string(view_label), std::string(event), std::string(payload_json)});
    }
    BridgeHost::emit_to(view_label, event, payload_json);
}

void FakeHost::emit_all(std::string_view event, std::string_view payload_json) {
    {
        std::lock_guard lock(m_mutex);
        m_emitted.push_back({std::nullopt, std::string(event), std::string(payload_json)});
    }
    BridgeHost::emit_all(event, payload_json);
}

void FakeHost::deliver_script(std::string_view view_label, std::string script) {
    std::lock_guard lock(m_mutex);
    m_delivered.push_back({std::string(view_label), std::move(script)});
}

Result<void> FakeHost::start_dragging(std::string_view window_label) {
    std::lock_guard lock(m_mutex);
    if (!m_windows.contains(window_label)) {
        return make_error(WINDOW_NOT_FOUND);
    }
    m_drags.emplace_back(window_label);
    return {};
}

// ---- inspection ---------------------------------------------------------------------------

std::optional<FakeWindow> FakeHost::window(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? std::nullopt : std::optional<FakeWindow>(it->second);
}

std::optional<FakeView> FakeHost::view(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_views.find(label);
    return it == m_views.end() ? std::nullopt : std::optional<FakeView>(it->second);
}

std::vector<std::string> FakeHost::window_labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& label : m_window_order) {
        if (m_windows.contains(label) && std::find(out.begin(), out.end(), label) == out.end()) {
            out.push_back(label);
        }
    }
    return out;
}

std::vector<std::string> FakeHost::view_labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& label : m_view_order) {
        if (m_views.contains(label) && std::find(out.begin(), out.end(), label) == out.end()) {
            out.push_back(label);
        }
    }
    return out;
}

std::vector<EmittedEvent> FakeHost::emitted() const {
    std::lock_guard lock(m_mutex);
    return m_emitted;
}

std::vector<DeliveredScript> FakeHost::delivered() const {
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

std::vector<Grant> FakeHost::grants() const {
    std::lock_guard lock(m_mutex);
    return m_grants;
}

std::vector<std::string> FakeHost::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::vector<std::string> FakeHost::drags() const {
    std::lock_guard lock(m_mutex);
    return m_drags;
}

std::vector<std::string> FakeHost::journal() const {
    std::lock_guard lock(m_mutex);
    return m_journal;
}

std::optional<int> FakeHost::quit_status() const {
    std::lock_guard lock(m_mutex);
    return m_quit_status;
}

// ---- drivers ------------------------------------------------------------------------------

WindowEvent FakeHost::fire_window_event(std::string_view window_label, WindowEventKind kind) {
    WindowEvent event{kind, std::string(window_label)};
    WindowEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(window_label);
        if (it == m_windows.end()) {
            return event;
        }
        if (kind == WindowEventKind::FocusLost) {
            it->second.focused = false;
        }
        handler = it->second.handler;
    }
    if (handler) {
        handler(event);
    }
    if (kind == WindowEventKind::CloseRequested && !event.prevent_close) {
        std::vector<std::string> closed_views;
        {
            std::lock_guard lock(m_mutex);
            destroy_window_locked(std::string(window_label), closed_views);
        }
        for (const auto& view : closed_views) {
            forget_view_bridge(view);
        }
    }
    return event;
}

bool FakeHost::request_navigation(std::string_view view_label, std::string_view url) {
    NavigationHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_views.find(view_label);
        if (it == m_views.end()) {
            return false;
        }
        handler = it->second.on_navigation;
    }
    if (handler && !handler(std::string(url))) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_views.find(view_label); it != m_views.end()) {
            it->second.url = std::string(url);
        }
    }
    reset_view_listeners(view_label);
    return true;
}

bool FakeHost::request_new_window(std::string_view view_label, std::string_view url) {
    NewWindowHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_views.find(view_label);
        if (it == m_views.end()) {
            return false;
        }
        handler = it->second.on_new_window;
    }
    if (!handler) {
        return false;
    }
    handler(std::string(url));
    return true;
}

void FakeHost::fire_page_load(std::string_view view_label, PageLoadStage stage, std::string_view url) {
    PageLoadHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_views.find(view_label);
        if (it == m_views.end()) {
            return;
        }
        if (stage == PageLoadStage::Started) {
            it->second.url = std::string(url);
        }
        handler = it->second.on_page_load;
    }
    if (stage == PageLoadStage::Started) {
        reset_view_listeners(view_label);
    }
    if (handler) {
        handler(stage, std::string(url));
    }
}

bool FakeHost::fire_download(std::string_view view_label, const DownloadEvent& event) {
    DownloadHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_views.find(view_label);
        if (it == m_views.end()) {
            return false;
        }
        handler = it->second.on_download;
    }
    return handler ? handler(event) : false;
}

std::shared_ptr<FakeCall> FakeHost::post_message(std::string_view view_label, const nlohmann::json& message) {
    auto call = std::make_shared<FakeCall>();
    Responder responder([call](InvokeOutcome outcome) { call->settle(std::move(outcome)); });
    handle_page_message(view_label, message.dump(), responder);
    return call;
}

std::shared_ptr<FakeCall> FakeHost::invoke(std::string_view view_label, std::string_view command,
                                           nlohmann::json args) {
    auto found = view(view_label);
    return post_message(view_label, {{"k", found ? found->key : std::string()},
                                     {"c", std::string(command)},
                                     {"a", std::move(args)},
                                     {"b", false}});
}

std::shared_ptr<FakeCall> FakeHost::invoke_bytes(std::string_view view_label, std::string_view command) {
    auto found = view(view_label);
    return post_message(view_label, {{"k", found ? found->key : std::string()},
                                     {"c", std::string(command)},
                                     {"a", nullptr},
                                     {"b", true}});
}

std::shared_ptr<FakeCall> FakeHost::invoke_from_subframe(std::string_view view_label, std::string_view command,
                                                         nlohmann::json args) {
    return post_message(view_label, {{"c", std::string(command)}, {"a", std::move(args)}, {"b", false}});
}

}  // namespace kestrova::host::fake
