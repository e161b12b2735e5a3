/*
 * Implements the host on GTK 3 and WebKitGTK by keeping labelled windows and web views in two maps
 * and touching them, with their widgets, from the main loop's thread. Public calls made on another
 * thread re-run themselves there through on_main, and post queues guarded one-shot tasks on the
 * default main context. Each window holds a GtkOverlay in which its views are stacked. Static
 * signal handlers get a raw WindowEntry, ViewEntry or DownloadEntry pointer as user data and reach
 * the host through it. Pages reach the host through a script message handler that answers through
 * a promise, local assets come through a custom URI scheme, and create_host initialises GTK and
 * registers the platform services.
 */
#include "host/gtk/gtk_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <thread>
#include <utility>

#include "host/bridge_host.h"
#include "host/bridge_script.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/keybinder_shortcuts.h"
#include "host/gtk/message_dialogs.h"
#include "host/gtk/secret_store.h"
#include "host/posix_process_launcher.h"
#include "host/gtk/xdg_autostart.h"

#include <nlohmann/json.hpp>

namespace kestrova::host::gtk {

namespace {

// Error texts shared by the lookup macros below and by create_view when its target window is
// unknown.
constexpr const char* WINDOW_NOT_FOUND = "window not found";
constexpr const char* VIEW_NOT_FOUND = "view not found";

// Runs a heap-held task once on the main loop. An exception cannot unwind through the
// loop's C frames, so one that a task lets out ends here, said on standard error.
gboolean run_task(gpointer data) {
    try {
        (*static_cast<Host::Task*>(data))();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[kestrova] a task on the main loop failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "[kestrova] a task on the main loop failed\n");
    }
    // Removing the source after this single run makes GLib call delete_task on the same pointer,
    // so each posted Task is freed exactly once.
    return G_SOURCE_REMOVE;
}

// Destroy notify paired with run_task in each g_idle_add_full of this file; it frees the Task
// allocated with new when GLib drops the source.
void delete_task(gpointer data) { delete static_cast<Host::Task*>(data); }

// GTK works in logical pixels scaled by an integer factor, and results are rounded to the nearest
// pixel: 101 logical at scale 2 is 202 physical, and 203 physical at scale 2 is 101.5, which
// lround makes 102.
std::int32_t to_physical(int logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }
int to_logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

// Maps each 0..255 channel onto GDK's 0.0..1.0 range, so 255 becomes 1.0 and 128 about 0.502.
GdkRGBA to_gdk(Rgba colour) {
    return GdkRGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
}

// The desktop's colour-scheme setting where GNOME keeps it, when this system has it.
GObjectPtr<GSettings> desktop_interface_settings() {
    // The schema is looked up through the default source and its parents before anything is
    // created, so a system without the GNOME schema or without its color-scheme key yields an
    // empty pointer instead of a GSettings for a schema that is not there.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
                                     : nullptr;
    if (!schema) {
        return {};
    }
    bool has_key = g_settings_schema_has_key(schema, "color-scheme");
    // Only the yes-or-no answer is needed, so the schema reference is given back at once.
    g_settings_schema_unref(schema);
    if (!has_key) {
        return {};
    }
    // g_settings_new hands back a full, non-floating reference, which adopt takes over as it is.
    return GObjectPtr<GSettings>::adopt(g_settings_new("org.gnome.desktop.interface"));
}

class GtkHost;

// One per labelled window, held through unique_ptr in m_windows so its address stays fixed; that
// address is the user data of every signal connected on the window.
struct WindowEntry {
    // Back pointer through which the static signal handlers reach the host.
    GtkHost* host = nullptr;
    std::string label;
    GObjectPtr<GtkWidget> window;
    GtkWidget* overlay = nullptr;  // owned by the window
    // Called by fire_window_event for close requests, focus changes and destruction; while empty,
    // events are built and dropped.
    WindowEventHandler handler;
    // The last button press in one of the window's views, for dragging it by the page.
    guint press_button = 0;
    // Root (screen) coordinates of the press, truncated to int, as gtk_window_begin_move_drag
    // expects them; press_button stays 0 until a first press is seen.
    gint press_x = 0;
    gint press_y = 0;
    // Timestamp of that press, handed on with the drag so the window manager can match it to the
    // pointer grab.
    guint32 press_time = 0;

    // Disconnecting every handler whose data is this entry happens in the body, before the members
    // are destroyed and the window reference is dropped, so no later signal reaches a freed entry.
    ~WindowEntry() {
        if (window) {
            g_signal_handlers_disconnect_by_data(window.get(), this);
        }
    }
};

// One per labelled web view, heap-held so its address, the user data of signals on both the view
// and its content manager, stays fixed.
struct ViewEntry {
    GtkHost* host = nullptr;
    std::string label;
    // Label of the window that holds the view; on_window_destroy drops views whose value matches,
    // and on_button_press records presses on that window.
    std::string window;
    GObjectPtr<GtkWidget> view;
    // The user content manager that carries the injected scripts and the bridge's message handler.
    GObjectPtr<WebKitUserContentManager> content;
    // The web view's own URI moves to a new target as soon as a load starts, while the old
    // document still runs; what a page may call is decided by the document that committed.
    std::string committed_url;
    // The load in progress failed: WebKit still ends it with a finished event, which must not
    // read as a page of the site having loaded.
    bool load_failed = false;
    // A navigation handler returning false cancels the navigation; the new-window handler is only
    // told of requests; the download handler may refuse a download by returning false.
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    PageLoadHandler on_page_load;
    DownloadHandler on_download;

    ~ViewEntry() {
        if (view) {
            g_signal_handlers_disconnect_by_data(view.get(), this);
        }
        if (content) {
            g_signal_handlers_disconnect_by_data(content.get(), this);
        }
    }
};

// One download in flight, kept until it finishes. A download may outlive the host that saw it
// start, so the host is reached only while `alive` says it still exists.
struct DownloadEntry {
    // Dereferenced only after a check that alive has not expired.
    GtkHost* host = nullptr;
    // Weak copy of the host's m_alive, which expires when the host's destructor resets it.
    std::weak_ptr<bool> alive;
    // Label of the view the download came from, looked up again at each event, so a view closed
    // meanwhile simply has no handler to call.
    std::string view;
    // Set by the failed signal and read when the download finishes, to report success.
    bool failed = false;
    bool refused = false;  // refused by the handler: it hears nothing more of it
};

// Public methods that touch the maps or widgets first check is_main_thread and, elsewhere, re-run
// themselves on the main thread, so the maps are read and changed from that thread.
class GtkHost final : public BridgeHost {
public:
    GtkHost(HostConfig config, Acl acl);
    ~GtkHost() override;

    int run(SetupStep setup) override;
    void quit(int status) override;
    void post(Task task) override;
    // The main thread is the one that constructed the host, so construction and run are expected
    // on the same thread, the one that iterates the default main context.
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
    void set_app_theme(AppTheme theme) override;
    AppTheme app_theme() const override { return m_app_theme.load(); }
    Result<void> open_url(std::string_view url) override;

    Result<void> create_window(std::string_view label, const WindowOptions& options) override;
    bool has_window(std::string_view label) const override;
    Result<void> show_window(std::string_view label) override;
    Result<void> hide_window(std::string_view label) override;
    Result<void> focus_window(std::string_view label) override;
    Result<void> unminimize_window(std::string_view label) override;
    Result<void> centre_window(std::string_view label) override;
    Result<void> close_window(std::string_view label) override;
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

protected:
    Result<std::string> committed_url(std::string_view view_label) const override;
    void deliver_script(std::string_view view_label, std::string script) override;
    Result<void> start_dragging(std::string_view window_label) override;

private:
    // Runs `fn` on the main thread and hands back its value (inline when already there).
    template <typename F>
    auto on_main(F&& fn) const {
        // call is not const while the queries that use on_main are; the lambdas they pass only
        // read the host.
        return const_cast<GtkHost*>(this)->call(std::forward<F>(fn));
    }
    WindowEntry* find_window(std::string_view label) const;
    ViewEntry* find_view(std::string_view label) const;
    // Linear search by widget pointer, used where WebKit hands back a web view instead of a label.
    ViewEntry* view_of_widget(WebKitWebView* widget) const;
    Theme effective_theme() const;
    void apply_theme();

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static void on_window_destroy(GtkWidget*, gpointer data);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static void on_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(WebKitWebView* widget, WebKitLoadEvent event, gchar* uri, GError* error,
                                   gpointer data);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data);
    static void on_download_failed(WebKitDownload*, GError*, gpointer data);
    static void on_download_finished(WebKitDownload* download, gpointer data);
    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                                      guint, gpointer data);
    static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);

    void fire_window_event(WindowEntry* entry, WindowEvent& event);

    HostConfig m_config;
    // Recorded in the constructor and compared by is_main_thread and by page responders deciding
    // whether to answer at once.
    std::thread::id m_main_thread;
    // A single web context is shared by every view; it serves the local scheme and reports
    // downloads.
    GObjectPtr<WebKitWebContext> m_context;
    // Loop on the default main context, the context where post and the responders queue their
    // work.
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> m_loop{nullptr, &g_main_loop_unref};
    // Written by quit and returned by run; atomic because quit may be called from any thread.
    std::atomic<int> m_exit_status{0};
    // Lets a quit that arrives before run starts the loop keep run from entering it at all.
    std::atomic<bool> m_quit_requested{false};
    // Atomic because app_theme reads it without hopping to the main thread.
    std::atomic<AppTheme> m_app_theme{AppTheme::System};
    // GTK's prefer-dark setting as it was before apply_theme first overwrote it; the System theme
    // falls back to it when the desktop settings are absent.
    bool m_gtk_default_dark = false;
    GObjectPtr<GSettings> m_desktop_settings;
    // std::less<> allows find with a string_view without building a std::string key.
    std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> m_windows;
    std::map<std::string, std::unique_ptr<ViewEntry>, std::less<>> m_views;
    // Liveness token: posted tasks and download entries keep weak references and do nothing once
    // the destructor resets it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// ---- application --------------------------------------------------------------------------

GtkHost::GtkHost(HostConfig config, Acl acl)
    : BridgeHost(std::move(acl)), m_config(std::move(config)), m_main_thread(std::this_thread::get_id()) {
    // Read before the apply_theme call below writes the same property, so the startup value is
    // kept.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    m_gtk_default_dark = dark;
    m_loop.reset(g_main_loop_new(nullptr, FALSE));
    // Following the system means following its later changes too.
    m_desktop_settings = desktop_interface_settings();
    if (m_desktop_settings) {
        // The unary plus turns the capture-less lambda into a plain function pointer for
        // G_CALLBACK; a desktop change is applied only under AppTheme::System, since Light and
        // Dark ignore the desktop.
        g_signal_connect(m_desktop_settings.get(), "changed::color-scheme",
                         G_CALLBACK(+[](GSettings*, gchar*, gpointer data) {
                             auto* host = static_cast<GtkHost*>(data);
                             if (host->m_app_theme.load() == AppTheme::System) {
                                 host->apply_theme();
                             }
                         }),
                         this);
    }
    // Applied once at start so every window, the first included, opens in the effective theme.
    apply_theme();

    // An ephemeral context keeps no website data on disk; both constructors return a full
    // reference for adopt.
    m_context = GObjectPtr<WebKitWebContext>::adopt(m_config.ephemeral_storage ? webkit_web_context_new_ephemeral()
                                                                               : webkit_web_context_new());
    // Copied into a std::string so that c_str gives a NUL-terminated name for the C calls below.
    auto scheme = std::string(LOCAL_SCHEME);
    // Each request for the scheme goes to on_scheme_request with the host as data; there is no
    // destroy notify, as the context does not own the host.
    webkit_web_context_register_uri_scheme(m_context.get(), scheme.c_str(), &GtkHost::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    // Registered as secure so its pages count as a secure context, and as CORS-enabled so
    // cross-origin requests to it are allowed.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(&GtkHost::on_download_started), this);
}

GtkHost::~GtkHost() {
    // Reset first, so tasks still queued on the loop and downloads still in flight find the host
    // gone.
    m_alive.reset();
    // Disconnects the download and scheme-change signals, which would otherwise reach a freed
    // host.
    g_signal_handlers_disconnect_by_data(m_context.get(), this);
    if (m_desktop_settings) {
        g_signal_handlers_disconnect_by_data(m_desktop_settings.get(), this);
    }
    // Views go first: their destructors disconnect their signals and drop the host's references to
    // the web views while the windows still exist.
    m_views.clear();
    // Handlers hear nothing of the teardown.
    auto windows = std::move(m_windows);
    // A moved-from map is valid but unspecified, so clearing it makes m_windows surely empty
    // during the destruction below.
    m_windows.clear();
    for (auto& [label, entry] : windows) {
        // Disconnecting before destroying keeps on_window_destroy from running, which would fire
        // Destroyed, search m_views and call quit.
        g_signal_handlers_disconnect_by_data(entry->window.get(), entry.get());
        gtk_widget_destroy(entry->window.get());
    }
    // Destroying the entries drops the last host-held references to the already destroyed windows.
    windows.clear();
}

// The setup step is posted so it runs inside the loop, once run has entered it; a failing setup is
// reported on standard error and quits with status 1.
int GtkHost::run(SetupStep setup) {
    post([this, setup = std::move(setup)] {
        if (!setup) {
            return;
        }
        if (auto ready = setup(*this); !ready) {
            std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
            quit(1);
        }
    });
    // A quit issued before this point, from another thread or elsewhere, keeps the loop from
    // starting; run then returns the stored status.
    if (!m_quit_requested) {
        g_main_loop_run(m_loop.get());
    }
    // 0 unless quit stored another status; the last quit call wins.
    return m_exit_status;
}

void GtkHost::quit(int status) {
    // Status is stored before the flag, so run returns the status of the quit that stopped the
    // loop.
    m_exit_status = status;
    m_quit_requested = true;
    g_main_loop_quit(m_loop.get());
}

void GtkHost::post(Task task) {
    // Work posted for a host that is gone by the time the loop gets to it is dropped.
    std::weak_ptr<bool> alive = m_alive;
    Task guarded = [alive = std::move(alive), task = std::move(task)] {
        if (alive.lock()) {
            task();
        }
    };
    // G_PRIORITY_DEFAULT queues the task alongside ordinary events rather than behind them, as
    // G_PRIORITY_DEFAULT_IDLE would; g_idle_add_full attaches to the default main context from any
    // thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Task(std::move(guarded)), &delete_task);
}

// Light and Dark are fixed; System follows the desktop, where only the value prefer-dark counts as
// dark, so default and prefer-light both give Light.
Theme GtkHost::effective_theme() const {
    switch (m_app_theme.load()) {
        case AppTheme::Light:
            return Theme::Light;
        case AppTheme::Dark:
            return Theme::Dark;
        case AppTheme::System:
            break;
    }
    if (m_desktop_settings) {
        GCharPtr scheme(g_settings_get_string(m_desktop_settings.get(), "color-scheme"));
        return g_strcmp0(scheme.get(), "prefer-dark") == 0 ? Theme::Dark : Theme::Light;
    }
    // Without the GNOME setting, the prefer-dark value GTK had at startup decides.
    return m_gtk_default_dark ? Theme::Dark : Theme::Light;
}

void GtkHost::apply_theme() {
    gboolean dark = effective_theme() == Theme::Dark;
    // GtkSettings' default object is shared by the whole screen, so this changes every window of
    // the application at once.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void GtkHost::set_app_theme(AppTheme theme) {
    // Stored before the hop, so app_theme reports the new theme at once while GTK is updated on
    // the main thread.
    m_app_theme = theme;
    on_main([this] { apply_theme(); });
}

// ---- opener --------------------------------------------------------------------------------

Result<void> GtkHost::open_url(std::string_view url) {
    // Copied because a string_view need not be NUL-terminated; the lambda captures it by
    // reference, which holds because call hands back the lambda's own result.
    std::string uri(url);
    // Launched from the main loop, where the desktop's launch machinery expects to run.
    return call([&uri]() -> Result<void> {
        GErrorPtr error;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
            // The launch can fail without filling in an error, hence the fallback text.
            return make_error(error ? error.message() : "no default handler");
        }
        return {};
    });
}

// ---- local origin -------------------------------------------------------------------------

void GtkHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    // An empty or missing path is asked of the asset callback as "/"; without a callback or
    // without an asset, the request fails with G_IO_ERROR_NOT_FOUND.
    auto* host = static_cast<GtkHost*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    std::optional<LocalAsset> asset;
    if (host->m_config.assets) {
        asset = host->m_config.assets(path && *path ? path : "/");
    }
    if (!asset) {
        GErrorPtr error;
        g_set_error(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
        // The request does not take the error; GErrorPtr frees it when this scope ends.
        webkit_uri_scheme_request_finish_error(request, *error.out());
        return;
    }
    // The bytes move into a heap string that GBytes wraps without copying; the free function
    // deletes the string when the last GBytes reference goes.
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    // The memory stream holds its own reference on body, and the response reads from the stream.
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    // Drops this function's reference; the stream keeps the body alive until WebKit has read it.
    g_bytes_unref(body);
}

// ---- windows ------------------------------------------------------------------------------

WindowEntry* GtkHost::find_window(std::string_view label) const {
    // Main-thread lookups; nullptr when no entry has the label.
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

ViewEntry* GtkHost::find_view(std::string_view label) const {
    auto it = m_views.find(label);
    return it == m_views.end() ? nullptr : it->second.get();
}

ViewEntry* GtkHost::view_of_widget(WebKitWebView* widget) const {
    for (const auto& [label, entry] : m_views) {
        // Widgets are compared by pointer, so only a view created by this host ever matches.
        if (entry->view.get() == GTK_WIDGET(widget)) {
            return entry.get();
        }
    }
    return nullptr;
}

Result<void> GtkHost::create_window(std::string_view label, const WindowOptions& options) {
    // The lambda captures label and options by reference, which holds since on_main hands back the
    // call's result.
    if (!is_main_thread()) {
        return on_main([&] { return create_window(label, options); });
    }
    // A duplicate label is refused and leaves the existing window as it was.
    if (find_window(label)) {
        return make_error("a window labelled " + std::string(label) + " already exists");
    }
    auto entry = std::make_unique<WindowEntry>();
    entry->host = this;
    entry->label = std::string(label);
    // The reference gtk_window_new returns belongs to GTK's list of toplevels; retain takes one of
    // the entry's own, so the pointer stays valid through gtk_widget_destroy until the entry is
    // freed.
    entry->window = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(entry->window.get());
    gtk_window_set_title(window, options.title.c_str());
    // Sizes are rounded to whole logical pixels, for example 799.6 wide becomes 800.
    gtk_window_set_default_size(window, static_cast<int>(std::lround(options.inner_size.width)),
                                static_cast<int>(std::lround(options.inner_size.height)));
    if (options.min_size) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(std::lround(options.min_size->width));
        hints.min_height = static_cast<int>(std::lround(options.min_size->height));
        // Only the minimum is set; GDK_HINT_MIN_SIZE tells GTK to read no other field of hints.
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    // The skip_taskbar option also keeps the window out of the workspace pager.
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
    gtk_window_set_keep_above(window, options.always_on_top);
    if (options.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    if (options.transparent) {
        // An RGBA visual exists only where the screen offers one, usually under a compositor;
        // without it the window keeps its default visual.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        }
        // App-paintable stops GTK from painting the theme background, which would hide the
        // transparency.
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    if (options.centre) {
        // Centring here applies when the window is first placed; centre_window recentres later.
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    // Views lie on top of each other and fill the window, so they follow its size.
    entry->overlay = gtk_overlay_new();
    // A GtkOverlay takes its size from its main child; the empty box is that child, and views
    // added through gtk_overlay_add_overlay are stretched over it.
    gtk_container_add(GTK_CONTAINER(entry->overlay), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(window), entry->overlay);
    // Shows the overlay and its box; the window itself is shown or only realised below, by
    // options.visible.
    gtk_widget_show_all(entry->overlay);

    // Taken before the move into the map; moving the unique_ptr does not move the entry, so the
    // pointer stays valid for the signals.
    WindowEntry* raw = entry.get();
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkHost::on_delete), raw);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkHost::on_focus_out), raw);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkHost::on_focus_in), raw);
    // The destroy handler is what removes the entry, the views in it and, for the last window, the
    // loop.
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkHost::on_window_destroy), raw);
    m_windows.emplace(entry->label, std::move(entry));
    if (options.visible) {
        gtk_widget_show(GTK_WIDGET(window));
    } else {
        // Realising without showing creates the window's GdkWindow, so centre_window can find the
        // monitor under a hidden window.
        gtk_widget_realize(GTK_WIDGET(window));
    }
    return {};
}

bool GtkHost::has_window(std::string_view label) const {
    // The lookup runs on the main thread and its bool comes back to the caller.
    return on_main([&] { return find_window(label) != nullptr; });
}

void GtkHost::fire_window_event(WindowEntry* entry, WindowEvent& event) {
    if (entry->handler) {
        // The copy also keeps the callable alive when the handler clears or replaces
        // entry->handler during the call.
        auto handler = entry->handler;  // the handler may replace itself
        handler(event);
    }
}

// Returning TRUE stops GTK's default handling, which would destroy the window, so a handler
// setting prevent_close keeps it open; request_close_window goes through this path.
gboolean GtkHost::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    WindowEvent event{WindowEventKind::CloseRequested, entry->label};
    entry->host->fire_window_event(entry, event);
    return event.prevent_close ? TRUE : FALSE;
}

gboolean GtkHost::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    WindowEvent event{WindowEventKind::FocusLost, entry->label};
    entry->host->fire_window_event(entry, event);
    // FALSE lets GTK go on with its own focus handling.
    return FALSE;
}

gboolean GtkHost::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    WindowEvent event{WindowEventKind::FocusGained, entry->label};
    entry->host->fire_window_event(entry, event);
    return FALSE;
}

// The label is copied first because the entry is freed by the erase below; Destroyed is fired
// while the entry still exists, then the window's views and the entry itself are removed.
void GtkHost::on_window_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    GtkHost* host = entry->host;
    std::string label = entry->label;
    WindowEvent event{WindowEventKind::Destroyed, label};
    host->fire_window_event(entry, event);
    // Erase returns the next iterator, so removing views while walking the map skips none.
    for (auto it = host->m_views.begin(); it != host->m_views.end();) {
        if (it->second->window == label) {
            // Drops the bridge registration made in create_view before the view's entry is
            // destroyed.
            host->forget_view_bridge(it->first);
            it = host->m_views.erase(it);
        } else {
            ++it;
        }
    }
    host->m_windows.erase(label);  // `entry` is gone from here on
    // The loop ends by itself when the last window is gone.
    if (host->m_windows.empty()) {
        // Status 0 is stored, and run returns it once the loop stops.
        host->quit(0);
    }
}

// Re-runs the enclosing method on the main thread with the same arguments; the by-reference
// capture holds because on_main hands back the method's result.
#define KESTROVA_ON_MAIN(...)                                 \
    if (!is_main_thread()) {                                  \
        return on_main([&] { return __VA_ARGS__; });          \
    }

// Declares entry and window in the calling method; methods that need only entry mark window as
// unused with a cast to void.
#define KESTROVA_WINDOW_OR_FAIL(label)                        \
    WindowEntry* entry = find_window(label);                  \
    if (!entry) {                                             \
        return make_error(WINDOW_NOT_FOUND);                  \
    }                                                         \
    GtkWindow* window = GTK_WINDOW(entry->window.get());

Result<void> GtkHost::show_window(std::string_view label) {
    KESTROVA_ON_MAIN(show_window(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    gtk_widget_show(GTK_WIDGET(window));
    return {};
}

Result<void> GtkHost::hide_window(std::string_view label) {
    KESTROVA_ON_MAIN(hide_window(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    gtk_widget_hide(GTK_WIDGET(window));
    return {};
}

Result<void> GtkHost::focus_window(std::string_view label) {
    KESTROVA_ON_MAIN(focus_window(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
    return {};
}

Result<void> GtkHost::unminimize_window(std::string_view label) {
    KESTROVA_ON_MAIN(unminimize_window(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    gtk_window_deiconify(window);
    return {};
}

Result<void> GtkHost::centre_window(std::string_view label) {
    KESTROVA_ON_MAIN(centre_window(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // The monitor under the window is preferred, then the primary one, then the first; any of
    // these lookups may come back null, and with none left the call fails.
    GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface)
                                  : gdk_display_get_primary_monitor(display);
    if (!monitor) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) {
        return make_error("no monitor to centre on");
    }
    GdkRectangle area;
    // The work area leaves out panels and docks, so a work area at x 0 and 1920 wide with an
    // 800-wide window gives x = 0 + (1920 - 800) / 2 = 560.
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
}

Result<void> GtkHost::close_window(std::string_view label) {
    KESTROVA_ON_MAIN(close_window(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    gtk_widget_destroy(GTK_WIDGET(window));
    return {};
}

Result<void> GtkHost::request_close_window(std::string_view label) {
    KESTROVA_ON_MAIN(request_close_window(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    gtk_window_close(window);
    return {};
}

Result<bool> GtkHost::is_window_visible(std::string_view label) const {
    KESTROVA_ON_MAIN(is_window_visible(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)));
}

Result<PhysicalPosition> GtkHost::outer_position(std::string_view label) const {
    KESTROVA_ON_MAIN(outer_position(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // At scale 2, a window at logical (100, 50) is reported at physical (200, 100).
    return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

Result<void> GtkHost::set_outer_position(std::string_view label, PhysicalPosition position) {
    KESTROVA_ON_MAIN(set_outer_position(label, position))
    KESTROVA_WINDOW_OR_FAIL(label)
    double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // At scale 2, physical x 301 gives 150.5 logical, which lround makes 151.
    gtk_window_move(window, to_logical(position.x, scale), to_logical(position.y, scale));
    return {};
}

Result<PhysicalSize> GtkHost::inner_size(std::string_view label) const {
    KESTROVA_ON_MAIN(inner_size(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // GTK's size is never negative, so the cast to unsigned keeps its value.
    return PhysicalSize{static_cast<std::uint32_t>(to_physical(width, scale)),
                        static_cast<std::uint32_t>(to_physical(height, scale))};
}

Result<void> GtkHost::set_inner_size(std::string_view label, PhysicalSize size) {
    KESTROVA_ON_MAIN(set_inner_size(label, size))
    KESTROVA_WINDOW_OR_FAIL(label)
    double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // Each side is at least 1 logical pixel: a width of 0 gives 0 and is raised to 1, while a
    // width of 1 at scale 2 gives lround(0.5), already 1.
    gtk_window_resize(window, std::max(1, to_logical(size.width, scale)), std::max(1, to_logical(size.height, scale)));
    return {};
}

Result<double> GtkHost::scale_factor(std::string_view label) const {
    KESTROVA_ON_MAIN(scale_factor(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

Result<Theme> GtkHost::window_theme(std::string_view label) const {
    KESTROVA_ON_MAIN(window_theme(label))
    KESTROVA_WINDOW_OR_FAIL(label)
    (void)window;
    // The theme is application-wide, so every window reports the same value.
    return effective_theme();
}

Result<void> GtkHost::set_always_on_top(std::string_view label, bool on) {
    KESTROVA_ON_MAIN(set_always_on_top(label, on))
    KESTROVA_WINDOW_OR_FAIL(label)
    gtk_window_set_keep_above(window, on);
    return {};
}

Result<void> GtkHost::set_visible_on_all_workspaces(std::string_view label, bool on) {
    KESTROVA_ON_MAIN(set_visible_on_all_workspaces(label, on))
    KESTROVA_WINDOW_OR_FAIL(label)
    on ? gtk_window_stick(window) : gtk_window_unstick(window);
    return {};
}

Result<void> GtkHost::set_window_event_handler(std::string_view label, WindowEventHandler handler) {
    KESTROVA_ON_MAIN(set_window_event_handler(label, std::move(handler)))
    KESTROVA_WINDOW_OR_FAIL(label)
    (void)window;
    entry->handler = std::move(handler);
    return {};
}

Result<void> GtkHost::start_dragging(std::string_view window_label) {
    // Unlike the public methods, this one does no main-thread hop of its own and runs wherever it
    // is called.
    KESTROVA_WINDOW_OR_FAIL(window_label)
    if (entry->press_button == 0) {
        return make_error("no pointer press to drag with");
    }
    gtk_window_begin_move_drag(window, static_cast<gint>(entry->press_button), entry->press_x, entry->press_y,
                               entry->press_time);
    return {};
}

#undef KESTROVA_WINDOW_OR_FAIL

// ---- views --------------------------------------------------------------------------------

Result<void> GtkHost::create_view(std::string_view label, const ViewOptions& options) {
    KESTROVA_ON_MAIN(create_view(label, options))
    if (find_view(label)) {
        return make_error("a view labelled " + std::string(label) + " already exists");
    }
    WindowEntry* window = find_window(options.window);
    if (!window) {
        return make_error(WINDOW_NOT_FOUND);
    }
    // The URL is resolved and checked before any object is made, so an empty one fails with
    // nothing to undo.
    std::string url = options.url.resolved();
    if (url.empty()) {
        return make_error("empty URL");
    }
    auto entry = std::make_unique<ViewEntry>();
    entry->host = this;
    entry->label = std::string(label);
    entry->window = options.window;
    // webkit_user_content_manager_new returns a full reference, which adopt takes over.
    entry->content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = entry->content.get();

    // The bridge goes first so that every other script can already use it.
    auto key = register_view_bridge(label, options.window);
    // Scripts go into the top frame only, at document start, ahead of the page's own scripts; the
    // content manager keeps its own reference, so ours is dropped at once.
    auto add_script = [content](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(bridge_script(label, options.window, key));
    // Caller's scripts follow the bridge in the order given.
    for (const auto& script : options.initialization_scripts) {
        add_script(script);
    }
    std::string handler_name(BRIDGE_HANDLER_NAME);
    // A null world name registers the handler in the page's default script world, the world the
    // injected scripts also run in.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name.c_str(), nullptr);
    std::string signal = "script-message-with-reply-received::" + handler_name;
    // The signal's detail is the handler name, so only messages sent to the bridge's handler reach
    // on_script_message.
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkHost::on_script_message), entry.get());

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    // WebKit's own user agent stays unless one is given.
    if (options.user_agent) {
        webkit_settings_set_user_agent(settings.get(), options.user_agent->c_str());
    }
    // The new widget's floating reference is later taken by the overlay; retain adds the entry's
    // own, so the widget stays valid until close_view or on_window_destroy erases the entry.
    entry->view = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager", content, "settings",
        settings.get(), nullptr)));
    WebKitWebView* view = WEBKIT_WEB_VIEW(entry->view.get());
    // Transparency takes precedence over a background colour when both are set.
    if (options.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (options.background) {
        GdkRGBA colour = to_gdk(*options.background);
        webkit_web_view_set_background_color(view, &colour);
    }
    gtk_widget_set_halign(GTK_WIDGET(view), GTK_ALIGN_FILL);
    gtk_widget_set_valign(GTK_WIDGET(view), GTK_ALIGN_FILL);
    // The web view must ask for button presses for button-press-event to reach on_button_press.
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK);
    ViewEntry* raw = entry.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), raw);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkHost::on_load_changed), raw);
    g_signal_connect(view, "load-failed", G_CALLBACK(&GtkHost::on_load_failed), raw);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkHost::on_button_press), raw);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&GtkHost::on_drag_data_received), raw);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkHost::on_web_process_terminated), raw);
    // Added as an overlay, the view covers the whole window over the empty base box.
    gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(view));
    if (options.visible) {
        gtk_widget_show(GTK_WIDGET(view));
    }
    // Entered into the map before the load starts, so the entry is already findable when load
    // signals arrive.
    m_views.emplace(entry->label, std::move(entry));
    webkit_web_view_load_uri(view, url.c_str());
    return {};
}

bool GtkHost::has_view(std::string_view label) const {
    return on_main([&] { return find_view(label) != nullptr; });
}

// Declares entry and view in the calling method, as the window macro does for windows.
#define KESTROVA_VIEW_OR_FAIL(label)                          \
    ViewEntry* entry = find_view(label);                      \
    if (!entry) {                                             \
        return make_error(VIEW_NOT_FOUND);                    \
    }                                                         \
    WebKitWebView* view = WEBKIT_WEB_VIEW(entry->view.get());

Result<void> GtkHost::show_view(std::string_view label) {
    KESTROVA_ON_MAIN(show_view(label))
    KESTROVA_VIEW_OR_FAIL(label)
    gtk_widget_show(GTK_WIDGET(view));
    return {};
}

Result<void> GtkHost::hide_view(std::string_view label) {
    KESTROVA_ON_MAIN(hide_view(label))
    KESTROVA_VIEW_OR_FAIL(label)
    gtk_widget_hide(GTK_WIDGET(view));
    return {};
}

Result<void> GtkHost::focus_view(std::string_view label) {
    KESTROVA_ON_MAIN(focus_view(label))
    KESTROVA_VIEW_OR_FAIL(label)
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return {};
}

Result<void> GtkHost::close_view(std::string_view label) {
    KESTROVA_ON_MAIN(close_view(label))
    KESTROVA_VIEW_OR_FAIL(label)
    GtkWidget* widget = GTK_WIDGET(view);
    forget_view_bridge(label);
    m_views.erase(entry->label);  // disconnects our handlers first
    // The entry's reference was dropped by the erase; destroying takes the view out of the
    // overlay.
    gtk_widget_destroy(widget);
    return {};
}

Result<void> GtkHost::navigate_view(std::string_view label, std::string_view url) {
    KESTROVA_ON_MAIN(navigate_view(label, url))
    KESTROVA_VIEW_OR_FAIL(label)
    std::string target(url);
    if (target.empty()) {
        return make_error("empty URL");
    }
    webkit_web_view_load_uri(view, target.c_str());
    return {};
}

Result<void> GtkHost::reload_view(std::string_view label) {
    KESTROVA_ON_MAIN(reload_view(label))
    KESTROVA_VIEW_OR_FAIL(label)
    webkit_web_view_reload(view);
    return {};
}

Result<void> GtkHost::evaluate_script(std::string_view label, std::string_view script) {
    KESTROVA_ON_MAIN(evaluate_script(label, script))
    KESTROVA_VIEW_OR_FAIL(label)
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

Result<std::string> GtkHost::view_url(std::string_view label) const {
    KESTROVA_ON_MAIN(view_url(label))
    KESTROVA_VIEW_OR_FAIL(label)
    const gchar* uri = webkit_web_view_get_uri(view);
    return std::string(uri ? uri : "");
}

Result<std::string> GtkHost::committed_url(std::string_view label) const {
    KESTROVA_ON_MAIN(committed_url(label))
    KESTROVA_VIEW_OR_FAIL(label)
    (void)view;
    return entry->committed_url;
}

Result<std::string> GtkHost::view_window(std::string_view label) const {
    KESTROVA_ON_MAIN(view_window(label))
    KESTROVA_VIEW_OR_FAIL(label)
    (void)view;
    return entry->window;
}

Result<void> GtkHost::set_view_background(std::string_view label, Rgba colour) {
    KESTROVA_ON_MAIN(set_view_background(label, colour))
    KESTROVA_VIEW_OR_FAIL(label)
    GdkRGBA rgba = to_gdk(colour);
    webkit_web_view_set_background_color(view, &rgba);
    return {};
}

// Defines one handler setter per ViewEntry member, with the parameter type taken from the member
// through decltype.
#define KESTROVA_SET_VIEW_HANDLER(method, member)                                       \
    Result<void> GtkHost::method(std::string_view label, decltype(ViewEntry::member) handler) { \
        KESTROVA_ON_MAIN(method(label, std::move(handler)))                             \
        KESTROVA_VIEW_OR_FAIL(label)                                                    \
        (void)view;                                                                     \
        entry->member = std::move(handler);                                             \
        return {};                                                                      \
    }

KESTROVA_SET_VIEW_HANDLER(set_navigation_handler, on_navigation)
KESTROVA_SET_VIEW_HANDLER(set_new_window_handler, on_new_window)
KESTROVA_SET_VIEW_HANDLER(set_page_load_handler, on_page_load)
KESTROVA_SET_VIEW_HANDLER(set_download_handler, on_download)

#undef KESTROVA_SET_VIEW_HANDLER
#undef KESTROVA_VIEW_OR_FAIL
#undef KESTROVA_ON_MAIN

void GtkHost::deliver_script(std::string_view view_label, std::string script) {
    // Always posted, even on the main thread, so the script runs on a later turn of the loop,
    // after the caller has returned; the result, including view not found, is dropped.
    post([this, label = std::string(view_label), script = std::move(script)] {
        (void)evaluate_script(label, script);
    });
}

gboolean GtkHost::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* entry = static_cast<ViewEntry*>(data);
    // Only single presses are recorded; GDK also sends GDK_2BUTTON_PRESS and GDK_3BUTTON_PRESS for
    // double and triple clicks, which are left out.
    if (WindowEntry* window = entry->host->find_window(entry->window); window && event->type == GDK_BUTTON_PRESS) {
        window->press_button = event->button;
        window->press_x = static_cast<gint>(event->x_root);
        window->press_y = static_cast<gint>(event->y_root);
        window->press_time = event->time;
    }
    // FALSE lets the press go on to the page.
    return FALSE;
}

gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* entry = static_cast<ViewEntry*>(data);
    // Response and other decisions fall through to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url(uri ? uri : "");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The shell never opens windows for pages; the handler only hears of the request.
        auto handler = entry->on_new_window;
        webkit_policy_decision_ignore(decision);
        if (handler) {
            handler(url);
        }
        return TRUE;
    }
    auto handler = entry->on_navigation;
    // No handler, or a handler returning true, lets WebKit go ahead with the navigation.
    if (handler && !handler(url)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void GtkHost::on_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
    auto* entry = static_cast<ViewEntry*>(data);
    const gchar* uri = webkit_web_view_get_uri(widget);
    std::string url(uri ? uri : "");
    std::string label = entry->label;
    // At commit, the new document's URL becomes committed_url and the listeners of the old page
    // are reset; no page-load event is reported for it.
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document: the old page's listeners are gone with it.
        entry->committed_url = url;
        entry->host->reset_view_listeners(label);
        return;
    }
    // Redirects are not reported.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    if (event == WEBKIT_LOAD_STARTED) {
        entry->load_failed = false;
    } else if (std::exchange(entry->load_failed, false)) {
        return;
    }
    if (auto handler = entry->on_page_load) {
        handler(event == WEBKIT_LOAD_STARTED ? PageLoadStage::Started : PageLoadStage::Finished, url);
    }
}

gboolean GtkHost::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<ViewEntry*>(data)->load_failed = true;
    // Handled: WebKit's own error page would be a load of its own, finishing at the failed
    // address as if the page had come. The shell shows the failure on its connect page.
    return TRUE;
}

void GtkHost::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                                    guint, gpointer data) {
    auto* entry = static_cast<ViewEntry*>(data);
    // The URI list is freed with g_strfreev, whatever path the function leaves by.
    std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(selection), &g_strfreev);
    if (!uris) {
        return;
    }
    std::vector<std::string> paths;
    for (gchar** uri = uris.get(); *uri; ++uri) {
        GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) {
            paths.emplace_back(path.get());
        }
    }
    // DROP_EVENT goes to the view that received the drop, and only when at least one local path
    // was found.
    if (!paths.empty()) {
        entry->host->emit_to(entry->label, DROP_EVENT, drop_event_payload(paths));
    }
}

gboolean GtkHost::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* entry = static_cast<ViewEntry*>(data);
    // A terminated web process takes the page and its listeners with it; FALSE lets WebKit's
    // default handling run too.
    entry->host->reset_view_listeners(entry->label);
    return FALSE;
}

gboolean GtkHost::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* entry = static_cast<ViewEntry*>(data);
    GtkHost* host = entry->host;
    // A command may close this very view; keep nothing of the entry past this point.
    const std::string label = entry->label;
    std::string message;
    // Only string payloads are read; any other value reaches handle_page_message as an empty
    // message.
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        message = text.get() ? text.get() : "";
    }
    // The context is retained and the reply referenced so both outlive this signal, as the answer
    // may come later from another thread.
    auto context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(value));
    webkit_script_message_reply_ref(reply);
    // The shared state keeps the reply until the page's promise is settled; a call nobody
    // answers leaves the promise pending, as a command that never returns would.
    struct Pending {
        // Takes over the reply reference added above.
        Pending(GObjectPtr<JSCContext> c, WebKitScriptMessageReply* r) : context(std::move(c)), reply(r) {}
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        // The last copy of a responder may die on a worker; WebKit's objects are let go on
        // the main thread only.
        ~Pending() {
            struct Release {
                JSCContext* context;
                WebKitScriptMessageReply* reply;
            };
            // g_main_context_invoke on the default context runs the release at once when this
            // thread can own that context, and otherwise queues it there.
            g_main_context_invoke(
                nullptr,
                [](gpointer data) -> gboolean {
                    auto* release = static_cast<Release*>(data);
                    webkit_script_message_reply_unref(release->reply);
                    if (release->context) {
                        g_object_unref(release->context);
                    }
                    delete release;
                    return G_SOURCE_REMOVE;
                },
                new Release{context.release(), reply});
        }
        GObjectPtr<JSCContext> context;
        WebKitScriptMessageReply* reply;
    };
    // Shared by every copy of the responder and by queued sends, so the reply and context live
    // until the last of them is gone.
    auto pending = std::make_shared<Pending>(std::move(context), reply);
    // Needs nothing of the host, so an answer that comes after the host is gone is harmless.
    Responder responder([main_thread = host->m_main_thread, pending](InvokeOutcome outcome) {
        // send keeps its own pointer to the shared state, so the reply stays valid until the
        // answer has been returned.
        auto send = [pending, outcome = std::move(outcome)] {
            // Given with its length, so that a NUL in an error text does not cut it short.
            auto* text = new std::string(page_reply_text(outcome));
            GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                                       [](gpointer p) { delete static_cast<std::string*>(p); }, text);
            // The answer is a JavaScript string made in the page's own context.
            auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(pending->context.get(), bytes));
            g_bytes_unref(bytes);
            // Returning a value settles the page's pending promise.
            webkit_script_message_reply_return_value(pending->reply, answer.get());
        };
        // On the main thread the answer goes out at once; elsewhere it is queued as a one-shot
        // task on the default context.
        if (std::this_thread::get_id() == main_thread) {
            send();
        } else {
            g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Host::Task(std::move(send)), &delete_task);
        }
    });
    // Given the label copy, so the entry may vanish during the call.
    host->handle_page_message(label, message, responder);
    // TRUE keeps the message as handled, its reply to be given through the responder.
    return TRUE;
}

// ---- downloads ----------------------------------------------------------------------------

void GtkHost::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    WebKitWebView* widget = webkit_download_get_web_view(download);
    ViewEntry* view = widget ? host->view_of_widget(widget) : nullptr;
    // Downloads not started from one of this host's views go ahead untracked.
    if (!view) {
        return;
    }
    // failed and refused start false.
    auto* state = new DownloadEntry{host, host->m_alive, view->label};
    // Held as object data, the state lives exactly as long as the download and is deleted when the
    // download is finalised, so it outlasts every signal that uses it.
    g_object_set_data_full(G_OBJECT(download), "kestrova-download", state,
                           [](gpointer p) { delete static_cast<DownloadEntry*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkHost::on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(&GtkHost::on_download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(&GtkHost::on_download_finished), state);
}

gboolean GtkHost::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* state = static_cast<DownloadEntry*>(data);
    // With the host gone there is no handler to ask, so the download is cancelled and marked
    // refused.
    if (state->alive.expired()) {
        state->refused = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
    // Only the base name of the suggestion is kept, so "a/b.zip" saves as "b.zip"; an empty or
    // missing suggestion saves as "download".
    GCharPtr base(g_path_get_basename(suggested && *suggested ? suggested : "download"));
    // The user's XDG download folder is used when set, otherwise Downloads in the home folder.
    GCharPtr path(g_build_filename(folder ? folder : fallback.get(), base.get(), nullptr));
    // WebKit takes the destination as a file URI, not as a path.
    GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
    webkit_download_set_destination(download, uri.get());

    const gchar* request_uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Requested;
    event.url = request_uri ? request_uri : "";
    event.path = std::string(path.get());
    ViewEntry* view = state->host->find_view(state->view);
    auto handler = view ? view->on_download : DownloadHandler();
    // No handler, or one returning true, lets the download go ahead; false cancels it and marks it
    // refused so it hears no finished event.
    if (handler && !handler(event)) {
        state->refused = true;
        webkit_download_cancel(download);
    }
    // TRUE tells WebKit the destination has been decided here.
    return TRUE;
}

void GtkHost::on_download_failed(WebKitDownload*, GError*, gpointer data) {
    // WebKit ends a failed download with a finished event too; there, this flag turns into success
    // false.
    static_cast<DownloadEntry*>(data)->failed = true;
}

void GtkHost::on_download_finished(WebKitDownload* download, gpointer data) {
    auto* state = static_cast<DownloadEntry*>(data);
    // Nothing is reported for a refused download or after the host is gone.
    if (state->refused || state->alive.expired()) {
        return;
    }
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Finished;
    const gchar* request_uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    event.url = request_uri ? request_uri : "";
    if (const gchar* destination = webkit_download_get_destination(download)) {
        // The destination is stored as a URI and reported as a local path; a URI that does not
        // convert leaves the path empty.
        GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
        if (path) {
            event.path = std::string(path.get());
        }
    }
    event.success = !state->failed;
    // The view is looked up afresh, so a view closed since the start reports nothing.
    ViewEntry* view = state->host->find_view(state->view);
    if (auto handler = view ? view->on_download : DownloadHandler()) {
        handler(event);
    }
}

}  // namespace

Result<std::unique_ptr<Host>> create_host(HostConfig config) {
    // GTK is initialised with no command-line arguments; failure means no display could be opened.
    if (!gtk_init_check(nullptr, nullptr)) {
        return make_error("could not open a display");
    }
    // The application id becomes the program name, which the desktop reads, for example as the
    // WM_CLASS of windows.
    g_set_prgname(config.application_id.c_str());
    auto acl = Acl::compiled();
    // An ACL that fails to compile stops host creation and passes its error on.
    if (!acl) {
        return make_error(acl.error());
    }
    std::unique_ptr<Host> host = std::make_unique<GtkHost>(std::move(config), std::move(acl).value());
    host->manage<CredentialStore>(std::make_shared<SecretStore>());
    host->manage<ProcessLauncher>(std::make_shared<PosixProcessLauncher>());
    host->manage<GlobalShortcuts>(std::make_shared<KeybinderShortcuts>());
    host->manage<LaunchAtLogin>(std::make_shared<XdgAutostart>());
    // The dialogs service receives the host itself, which it keeps using through the host's
    // lifetime.
    host->manage<Dialogs>(std::make_shared<MessageDialogs>(*host));
    return host;
}

}  // namespace kestrova::host::gtk
