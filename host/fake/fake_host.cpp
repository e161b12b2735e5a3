/*
 * Implements an in-memory host for tests: windows and views are records in maps under m_mutex, and
 * thin NativeWindow and NativeView objects edit their record by label and erase it when destroyed.
 * Work posted from any thread queues in m_tasks; run drains it until quit, and run_posted drains
 * it on demand. Driver methods change the records first and then call the shared host's report
 * hooks after releasing the lock, so code under test sees a sequence like a desktop's and may
 * inspect the host from its handlers. FakeCall carries the outcome of a page command back to the
 * test, pumping posted work while it waits on the main thread.
 */
#include "host/fake/fake_host.h"

#include "host/fake/fake_dialogs.h"
#include "host/fake/fake_global_shortcuts.h"
#include "host/fake/fake_notifier.h"
#include "host/fake/fake_process_launcher.h"
#include "host/fake/fake_tray.h"
#include "host/fake/memory_credential_store.h"
#include "host/fake/memory_launch_at_login.h"
#include "host/page_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>

namespace kestrova::host::fake {

namespace {

// The one screen of the in-memory desktop.
const MonitorInfo FAKE_MONITOR{"fake-monitor", {0, 0}, {1920, 1080}, 1.0};

// Converts a logical length to device pixels, clamping negatives to zero and rounding to nearest;
// e.g. 800.4 at scale 1.5 gives lround(1200.6) = 1201.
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
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Only the main thread pumps: a command whose work is posted back to the main thread could
    // never settle while the test blocks that thread in this wait.
    const bool on_main = m_pump && std::this_thread::get_id() == m_main_thread;
    for (;;) {
        if (on_main) {
            m_pump();
        }
        std::unique_lock lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        // On timeout this returns nullopt; an outcome present at the deadline is still returned.
        if (m_outcome || now >= deadline) {
            return m_outcome;
        }
        // On the main thread, wake now and then to run what workers posted meanwhile.
        const auto slice =
            on_main ? std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(2))
                    : deadline - now;
        // Off the main thread the wait takes the whole remaining time, ending early only when
        // settle notifies.
        m_settled.wait_for(lock, slice, [&] { return m_outcome.has_value(); });
    }
}

std::optional<std::thread::id> FakeCall::settled_on() const {
    std::lock_guard lock(m_mutex);
    return m_thread;
}

// Records which thread settled the call, for settled_on, then wakes every waiter after the lock is
// released.
void FakeCall::settle(InvokeOutcome outcome) {
    {
        std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        m_thread = std::this_thread::get_id();
    }
    m_settled.notify_all();
}

// ---- the fake's windows and views ------------------------------------------------------------

// Each keeps its record in the host, where tests look at it under the lock; the record goes
// with the object.
class FakeHost::Window final : public NativeWindow {
public:
    Window(FakeHost& host, std::string label) : m_host(host), m_label(std::move(label)) {}
    // Erasing the record here makes window(label) return nullopt once this object is gone;
    // request_close and fire_window_event rely on that to tell whether the window still exists.
    ~Window() override {
        std::lock_guard lock(m_host.m_mutex);
        m_host.m_windows.erase(m_label);
    }

    void show() override {
        change([](FakeWindow& w) { w.visible = true; });
    }
    void hide() override {
        change([](FakeWindow& w) {
            w.visible = false;
            w.focused = false;
        });
    }
    void focus() override {
        change([](FakeWindow& w) {
            w.focused = true;
            ++w.focus_requests;
        });
    }
    void minimize() override {
        change([](FakeWindow& w) {
            w.minimized = true;
            w.focused = false;
        });
    }
    void unminimize() override {
        change([](FakeWindow& w) { w.minimized = false; });
    }
    Result<void> centre() override {
        change([](FakeWindow& w) { w.position = {}; });
        return {};
    }
    void close() override {
        // Reporting the window destroyed ends this object.
        FakeHost& host = m_host;
        // Host and label are copied to locals because the call below may destroy this object,
        // after which its members must not be touched.
        const std::string label = m_label;
        host.report_window_destroyed(label);
    }
    void request_close() override {
        FakeHost& host = m_host;
        const std::string label = m_label;
        // True means a handler prevented the close, so the window stays.
        if (host.report_close_requested(label)) {
            return;
        }
        // The handler may have closed the window itself, and this object with it.
        if (host.window(label)) {
            host.report_window_destroyed(label);
        }
    }
    void toggle_maximize() override {
        change([](FakeWindow& w) { w.maximized = !w.maximized; });
    }
    bool visible() const override {
        return read([](const FakeWindow& w) { return w.visible; });
    }
    bool minimized() const override {
        return read([](const FakeWindow& w) { return w.minimized; });
    }
    bool maximized() const override {
        return read([](const FakeWindow& w) { return w.maximized; });
    }
    std::string title() const override {
        return read([](const FakeWindow& w) { return w.options.title; });
    }
    // Every window reports the same single monitor, whatever its position.
    std::optional<MonitorInfo> current_monitor() const override { return FAKE_MONITOR; }
    std::optional<MonitorInfo> primary_monitor() const override { return FAKE_MONITOR; }
    std::vector<MonitorInfo> monitors() const override { return {FAKE_MONITOR}; }
    ScreenLayout screen_layout() const override {
        std::lock_guard lock(m_host.m_mutex);
        return m_host.m_screen;
    }
    bool focused() const override {
        return read([](const FakeWindow& w) { return w.focused; });
    }
    PhysicalPosition outer_position() const override {
        return read([](const FakeWindow& w) { return w.position; });
    }
    void set_outer_position(PhysicalPosition position) override {
        change([&](FakeWindow& w) { w.position = position; });
    }
    PhysicalSize inner_size() const override {
        return read([](const FakeWindow& w) { return w.size; });
    }
    void set_inner_size(PhysicalSize size) override {
        change([&](FakeWindow& w) { w.size = size; });
    }
    double scale_factor() const override {
        return read([](const FakeWindow& w) { return w.scale; });
    }
    void set_always_on_top(bool on) override {
        change([&](FakeWindow& w) { w.always_on_top = on; });
    }
    void set_visible_on_all_workspaces(bool on) override {
        change([&](FakeWindow& w) { w.visible_on_all_workspaces = on; });
    }
    Result<void> start_dragging() override {
        std::lock_guard lock(m_host.m_mutex);
        m_host.m_drags.push_back(m_label);
        return {};
    }
    // The paint is over at once: the window stays hidden, as on the desktop once it has drawn.
    void paint_unseen() override {
        change([](FakeWindow& w) {
            // Paints are counted only while the window is hidden.
            if (!w.visible) {
                ++w.unseen_paints;
            }
        });
    }

private:
    // Each edit takes the host lock and looks the record up by label; at() throws
    // std::out_of_range when no record has this label.
    template <typename Change>
    void change(Change change) {
        std::lock_guard lock(m_host.m_mutex);
        change(m_host.m_windows.at(m_label));
    }
    template <typename Read>
    auto read(Read read) const -> decltype(read(std::declval<const FakeWindow&>())) {
        std::lock_guard lock(m_host.m_mutex);
        return read(m_host.m_windows.at(m_label));
    }

    FakeHost& m_host;
    std::string m_label;
};

class FakeHost::View final : public NativeView {
public:
    View(FakeHost& host, std::string label) : m_host(host), m_label(std::move(label)) {}
    ~View() override {
        std::lock_guard lock(m_host.m_mutex);
        m_host.m_views.erase(m_label);
    }

    void show() override {
        change([](FakeView& v) { v.visible = true; });
    }
    void hide() override {
        change([](FakeView& v) { v.visible = false; });
    }
    void focus() override {
        change([](FakeView& v) { ++v.focus_requests; });
    }
    // Nothing to fetch: a load commits at once.
    void load(const std::string& url) override {
        change([&](FakeView& v) {
            // The first load is the view's initial page; only later loads are recorded as
            // navigations.
            if (m_loaded) {
                v.navigations.push_back(url);
            }
            v.url = url;
            v.load_pending = false;
        });
        m_loaded = true;
        // report_commit runs after the lock is released, so the code it calls may use the host's
        // inspection methods without deadlocking on the non-recursive mutex.
        m_host.report_commit(m_label, url);
    }
    void add_scripts(const std::vector<std::string>& scripts) override {
        change([&](FakeView& v) {
            v.options.initialization_scripts.insert(v.options.initialization_scripts.end(), scripts.begin(),
                                                    scripts.end());
        });
    }
    void reload() override {
        std::string url;
        change([&](FakeView& v) {
            ++v.reloads;
            // A reload re-commits the current URL and counts itself, without adding a navigation.
            url = v.url;
        });
        m_host.report_commit(m_label, url);
    }
    void evaluate(const std::string& script) override {
        change([&](FakeView& v) { v.scripts.push_back(script); });
    }
    std::string url() const override {
        std::lock_guard lock(m_host.m_mutex);
        return m_host.m_views.at(m_label).url;
    }
    void set_background(Rgba colour) override {
        change([&](FakeView& v) { v.background = colour; });
    }
    // Closing a view does nothing; its record goes only when this object is destroyed.
    void close() override {}

private:
    template <typename Change>
    void change(Change change) {
        std::lock_guard lock(m_host.m_mutex);
        change(m_host.m_views.at(m_label));
    }

    FakeHost& m_host;
    std::string m_label;
    bool m_loaded = false;
};

// ---- application --------------------------------------------------------------------------

FakeHost::FakeHost() : FakeHost(Acl::compiled().value()) {}

// The constructing thread becomes the main thread for is_main_thread and for FakeCall's pumping.
FakeHost::FakeHost(Acl acl) : SharedHost(std::move(acl)), m_main_thread(std::this_thread::get_id()) {
    Services services;
    // Commands that reach the credential store find an empty one unless a test sets its own.
    services.credentials = std::make_shared<MemoryCredentialStore>();
    // Nothing is ever started from a test unless it sets a real launcher.
    services.launcher = std::make_shared<FakeProcessLauncher>();
    services.shortcuts = std::make_shared<FakeGlobalShortcuts>();
    services.launch_at_login = std::make_shared<MemoryLaunchAtLogin>();
    services.dialogs = std::make_shared<FakeDialogs>();
    // These four come from the host's own members rather than fresh objects.
    services.theme = m_theme;
    services.opener = m_opener;
    services.notifier = std::make_shared<FakeNotifier>();
    services.tray = std::make_shared<FakeTray>();
    services.single_instance = m_single_instance;
    services.url_schemes = m_url_schemes;
    // A default HostConfig supplies the product name, version and application id.
    const HostConfig config;
    provide(std::move(services), AppInfo{config.product_name, config.version, config.application_id});
}

FakeHost::~FakeHost() {
    // Workers end first, while all of the host still stands.
    teardown();
    // Work still queued, or posted from now on, never runs.
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_tasks);
    }
    // Dropped tasks are destroyed outside the lock, so whatever their destructors do cannot
    // deadlock on m_mutex.
    dropped.clear();
    drop_all();
}

int FakeHost::run(SetupStep setup) {
    m_recorder->note("run");
    // A failing setup step is reported and run returns 1 without running any posted task.
    if (setup) {
        if (auto ready = setup(*this); !ready) {
            report_setup_failure(ready.error());
            return 1;
        }
    }
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            // run returns the quit status only once the queue is empty, so work posted before or
            // even after quit still runs while any is queued.
            m_task_ready.wait(lock, [&] { return !m_tasks.empty() || m_quit_status.has_value(); });
            if (m_tasks.empty()) {
                return *m_quit_status;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Each task runs with the lock released, so it may post more work or quit.
        task();
    }
}

// Only stores the status and wakes run; a later quit overwrites an earlier status.
void FakeHost::quit(int status) {
    m_recorder->note("quit " + std::to_string(status));
    {
        std::lock_guard lock(m_mutex);
        m_quit_status = status;
    }
    m_task_ready.notify_all();
}

// Callable from any thread; once the destructor has set m_closed the task is discarded instead of
// queued.
void FakeHost::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;  // dropped with `task`, after the lock is released
        }
        m_tasks.push_back(std::move(task));
    }
    m_task_ready.notify_all();
}

// Runs `blocking` on a helper thread while this thread drains posted tasks about every
// millisecond, so a call that waits for main-thread work can finish; returns once it has and the
// helper is joined.
void FakeHost::run_posted_while(const std::function<void()>& blocking) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
        blocking();
        done = true;
    });
    while (!done) {
        run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    helper.join();
}

bool FakeHost::is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

// Unlike run, returns as soon as the queue is empty and ignores the quit status; tasks posted by a
// running task run in the same call.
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

Result<void> FakeHost::grant_permissions(std::string_view view_label, std::string_view origin,
                                         const std::vector<std::string>& permissions, std::string_view identifier) {
    m_recorder->note("grant_permissions " + std::string(view_label) + " " + std::string(origin));
    // A failure configured for grant_permissions returns before the bridge is reached, and only
    // grants the bridge accepted are recorded.
    if (auto failed = m_recorder->check("grant_permissions"); !failed) {
        return failed;
    }
    auto granted = BridgeHost::grant_permissions(view_label, origin, permissions, identifier);
    if (granted) {
        std::lock_guard lock(m_mutex);
        m_grants.push_back({std::string(identifier), std::string(view_label), std::string(origin), permissions});
    }
    return granted;
}

Result<void> FakeHost::admit(std::string_view operation, std::string_view label) const {
    // These four read-only lookups go to the recorder's check; every other operation goes to its
    // ask together with the label.
    if (operation == "view_url" || operation == "view_window" || operation == "committed_url" ||
        operation == "screen_layout") {
        return m_recorder->check(operation);
    }
    return m_recorder->ask(operation, label);
}

Result<std::unique_ptr<NativeWindow>> FakeHost::make_window(std::string_view label, const WindowOptions& options) {
    FakeWindow window;
    window.label = std::string(label);
    window.options = options;
    window.visible = options.visible;
    window.always_on_top = options.always_on_top;
    window.visible_on_all_workspaces = options.visible_on_all_workspaces;
    // Size is the logical inner size times the record's scale field; e.g. at scale 1.0, 800.4 by
    // 600 becomes 800 by 600.
    window.size = {physical(options.inner_size.width, window.scale), physical(options.inner_size.height, window.scale)};
    {
        std::lock_guard lock(m_mutex);
        // A reused label replaces its old record; the order list then holds the label twice, which
        // window_labels skips, along with labels whose record is gone.
        m_windows.insert_or_assign(window.label, window);
        m_window_order.emplace_back(label);
    }
    return std::unique_ptr<NativeWindow>(std::make_unique<Window>(*this, std::string(label)));
}

Result<std::unique_ptr<NativeView>> FakeHost::make_view(std::string_view label, const ViewOptions& options,
                                                        NativeWindow&, const ViewBridgeSetup& bridge) {
    FakeView view;
    view.label = std::string(label);
    view.options = options;
    view.visible = options.visible;
    view.background = options.background;
    // The bridge key is kept so invoke can send it as the "k" field of its message.
    view.key = bridge.key;
    {
        std::lock_guard lock(m_mutex);
        m_views.insert_or_assign(view.label, view);
        m_view_order.emplace_back(label);
    }
    return std::unique_ptr<NativeView>(std::make_unique<View>(*this, std::string(label)));
}

// ---- events -------------------------------------------------------------------------------

void FakeHost::emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) {
    {
        // Each emission is recorded before it goes to the bridge; emit_all records a nullopt
        // label.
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
    // Scripts are only recorded, never run; tests read them through delivered().
    std::lock_guard lock(m_mutex);
    m_delivered.push_back({std::string(view_label), std::move(script)});
}

// ---- inspection ---------------------------------------------------------------------------

std::optional<FakeWindow> FakeHost::window(std::string_view label) const {
    // Returns a copy, which stays valid after the lock is released or the window is gone.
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

std::vector<std::string> FakeHost::drags() const {
    std::lock_guard lock(m_mutex);
    return m_drags;
}

void FakeHost::set_screen_layout(ScreenLayout layout) {
    std::lock_guard lock(m_mutex);
    m_screen = std::move(layout);
}

void FakeHost::advance_clock(std::chrono::steady_clock::duration by) {
    // The fake clock moves only when a test advances it; now() never reads the real clock.
    std::lock_guard lock(m_mutex);
    m_now += by;
}

std::chrono::steady_clock::time_point FakeHost::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::optional<int> FakeHost::quit_status() const {
    std::lock_guard lock(m_mutex);
    return m_quit_status;
}

// ---- drivers ------------------------------------------------------------------------------

template <typename Change>
bool FakeHost::change_window(std::string_view label, Change change) {
    // Returns false for an unknown label without calling change, so drivers can skip reports for
    // windows that are already gone.
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) {
        return false;
    }
    change(it->second);
    return true;
}

template <typename Change>
bool FakeHost::change_view(std::string_view label, Change change) {
    std::lock_guard lock(m_mutex);
    auto it = m_views.find(label);
    if (it == m_views.end()) {
        return false;
    }
    change(it->second);
    return true;
}

WindowEvent FakeHost::fire_window_event(std::string_view window_label, WindowEventKind kind) {
    const std::string label(window_label);
    WindowEvent event{kind, label};
    // An unknown window yields the event unchanged, with prevent_close left at its default and
    // nothing reported.
    if (!window(label)) {
        return event;
    }
    switch (kind) {
    case WindowEventKind::CloseRequested:
        event.prevent_close = report_close_requested(label);
        // Destroyed is reported only when the close was not prevented and no handler has already
        // destroyed the window itself.
        if (!event.prevent_close && window(label)) {
            report_window_destroyed(label);
        }
        break;
    case WindowEventKind::FocusLost:
    case WindowEventKind::FocusGained: {
        const bool gained = kind == WindowEventKind::FocusGained;
        // The record's focus is changed first, so the reported focus change agrees with focused().
        change_window(label, [&](FakeWindow& w) { w.focused = gained; });
        report_focus(label, gained);
        break;
    }
    case WindowEventKind::Destroyed: report_window_destroyed(label); break;
    }
    return event;
}

bool FakeHost::request_navigation(std::string_view view_label, std::string_view url, bool link_click) {
    const std::string target(url);
    // The navigation commits only when the view exists and report_navigation allows it; a refused
    // one leaves the view's URL as it was.
    if (!view(view_label) || !report_navigation(view_label, target, link_click)) {
        return false;
    }
    commit_page(view_label, target);
    return true;
}

bool FakeHost::request_new_window(std::string_view view_label, std::string_view url) {
    return report_new_window(view_label, std::string(url));
}

void FakeHost::fire_page_load(std::string_view view_label, PageLoadStage stage, std::string_view url) {
    const std::string address(url);
    bool commit = false;
    // Started stores the URL and marks a load pending; Finished commits only if one was pending
    // and clears the mark, so a second Finished commits nothing; any other stage just clears it.
    const bool found = change_view(view_label, [&](FakeView& v) {
        if (stage == PageLoadStage::Started) {
            v.url = address;
            v.load_pending = true;
        } else if (stage == PageLoadStage::Finished) {
            commit = std::exchange(v.load_pending, false);
        } else {
            v.load_pending = false;
        }
    });
    if (!found) {
        return;
    }
    if (commit) {
        report_commit(view_label, address);
    }
    // The stage is reported after any commit, so handlers hear the commit first.
    report_page_load(view_label, stage, address);
}

void FakeHost::commit_page(std::string_view view_label, std::string_view url) {
    const std::string address(url);
    if (change_view(view_label, [&](FakeView& v) {
            v.url = address;
            v.load_pending = false;
        })) {
        report_commit(view_label, address);
    }
}

bool FakeHost::fire_download(std::string_view view_label, const DownloadEvent& event) {
    // A missing result from report_download counts as false.
    return report_download(view_label, event).value_or(false);
}

std::shared_ptr<FakeCall> FakeHost::post_message(std::string_view view_label, const nlohmann::json& message) {
    // The call pumps posted tasks when waited on from the main thread; the responder settles it
    // from whichever thread answers the command.
    auto call = std::make_shared<FakeCall>([this] { run_posted(); }, m_main_thread);
    Responder responder([call](InvokeOutcome outcome) { call->settle(std::move(outcome)); });
    handle_page_message(view_label, message.dump(), responder);
    return call;
}

std::shared_ptr<FakeCall> FakeHost::invoke(std::string_view view_label, std::string_view command, nlohmann::json args) {
    auto found = view(view_label);
    // k carries the view's bridge key, empty for an unknown view, c the command, a its arguments;
    // b is true only in invoke_bytes.
    return post_message(
        view_label,
        {{"k", found ? found->key : std::string()}, {"c", std::string(command)}, {"a", std::move(args)}, {"b", false}});
}

std::shared_ptr<FakeCall> FakeHost::invoke_bytes(std::string_view view_label, std::string_view command) {
    auto found = view(view_label);
    return post_message(
        view_label,
        {{"k", found ? found->key : std::string()}, {"c", std::string(command)}, {"a", nullptr}, {"b", true}});
}

std::shared_ptr<FakeCall> FakeHost::invoke_from_subframe(std::string_view view_label, std::string_view command,
                                                         nlohmann::json args) {
    // The message has no "k" field at all, unlike invoke and invoke_bytes.
    return post_message(view_label, {{"c", std::string(command)}, {"a", std::move(args)}, {"b", false}});
}

}  // namespace kestrova::host::fake
