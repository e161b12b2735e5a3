#include "host/gtk/views.h"

#include <memory>
#include <utility>
#include <vector>

#include "host/gtk/bridge.h"
#include "host/gtk/image_paste.h"
#include "host/gtk/owned.h"
#include "host/gtk/owned_toolkit.h"
#include "host/gtk/signal.h"

namespace kestrova::host::gtk {

namespace {

constexpr const char* VIEW_LABEL_KEY = "kestrova-view";
constexpr const char* LOCAL_VIEW_KEY = "kestrova-local-view";

GdkRGBA to_gdk(Rgba colour) { return GdkRGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0}; }

void add_script(WebKitUserContentManager* content, const std::string& source) {
    const GUniquePtr<WebKitUserScript> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

const char* view_label_of(WebKitWebView* widget) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(widget), VIEW_LABEL_KEY));
}

bool is_local_view(WebKitWebView* widget) { return g_object_get_data(G_OBJECT(widget), LOCAL_VIEW_KEY) != nullptr; }

WebKitWebView* LocalViews::any() const {
    for (WebKitWebView* view : m_views) {
        // A view torn down with its window is unparented before its owner lets it go.
        if (gtk_widget_get_parent(GTK_WIDGET(view)) && !gtk_widget_in_destruction(GTK_WIDGET(view))) {
            return view;
        }
    }
    return nullptr;
}

GtkNativeView::GtkNativeView(SharedHost& host, std::string label, const ViewOptions& options, GtkNativeWindow& window,
                             const ViewBridgeSetup& bridge, WebKitWebContext* context, LocalViews& local)
    : m_host(host), m_label(std::move(label)), m_window(window) {
    const bool is_local = options.url.resolved().rfind(std::string(LOCAL_SCHEME) + ":", 0) == 0;
    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The bridge goes first so that every other script can already use it.
    add_script(m_content.get(), bridge.script);
    for (const auto& script : options.initialization_scripts) {
        add_script(m_content.get(), script);
    }
    m_bridge_connection = connect_bridge(m_content.get(), m_host, m_label);

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    if (!options.gpu_drawing) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (options.user_agent) {
        webkit_settings_set_user_agent(settings.get(), options.user_agent->c_str());
    }
    // A related view shares the web process (and the web context) of the view it is related
    // to; its own content manager and settings still keep its scripts and bridge apart.
    WebKitWebView* related = is_local ? local.any() : nullptr;
    gpointer widget = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                             m_content.get(), "settings", settings.get(), nullptr)
                              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             m_content.get(), "settings", settings.get(), nullptr);
    m_view = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(widget));
    g_object_set_data_full(G_OBJECT(m_view.get()), VIEW_LABEL_KEY, g_strdup(m_label.c_str()), g_free);
    if (is_local) {
        g_object_set_data(G_OBJECT(m_view.get()), LOCAL_VIEW_KEY, GINT_TO_POINTER(1));
        deliver_pasted_images(WEBKIT_WEB_VIEW(m_view.get()));
        m_local = &local;
        m_local->add(web_view());
    }
    WebKitWebView* view = web_view();
    if (options.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (options.background) {
        GdkRGBA colour = to_gdk(*options.background);
        webkit_web_view_set_background_color(view, &colour);
    }
    gtk_widget_set_halign(GTK_WIDGET(view), GTK_ALIGN_FILL);
    gtk_widget_set_valign(GTK_WIDGET(view), GTK_ALIGN_FILL);
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    connect_signal(view, "decide-policy", &GtkNativeView::on_decide_policy, this);
    connect_signal(view, "create", &GtkNativeView::on_create, this);
    connect_signal(view, "load-changed", &GtkNativeView::on_load_changed, this);
    connect_signal(view, "load-failed", &GtkNativeView::on_load_failed, this);
    connect_signal(view, "button-press-event", &GtkNativeView::on_button_press, this);
    connect_signal(view, "key-press-event", &GtkNativeView::on_key_press, this);
    connect_signal(view, "drag-data-received", &GtkNativeView::on_drag_data_received, this);
    connect_signal(view, "drag-drop", &GtkNativeView::on_drag_drop, this);
    connect_signal(view, "web-process-terminated", &GtkNativeView::on_web_process_terminated, this);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_window.overlay()), GTK_WIDGET(view));
    if (options.visible) {
        gtk_widget_show(GTK_WIDGET(view));
    }
}

GtkNativeView::~GtkNativeView() { disconnect(); }

void GtkNativeView::disconnect() {
    stop_stall_watch();
    if (m_local) {
        m_local->remove(web_view());
        m_local = nullptr;
    }
    if (m_view) {
        g_signal_handlers_disconnect_by_data(m_view.get(), this);
    }
    if (m_bridge_connection != 0) {
        g_signal_handler_disconnect(m_content.get(), m_bridge_connection);
        m_bridge_connection = 0;
    }
}

void GtkNativeView::show() { gtk_widget_show(m_view.get()); }

void GtkNativeView::hide() { gtk_widget_hide(m_view.get()); }

void GtkNativeView::focus() { gtk_widget_grab_focus(m_view.get()); }

void GtkNativeView::load(const std::string& url) { webkit_web_view_load_uri(web_view(), url.c_str()); }

void GtkNativeView::add_scripts(const std::vector<std::string>& scripts) {
    for (const auto& script : scripts) {
        add_script(m_content.get(), script);
    }
}

void GtkNativeView::reload() { webkit_web_view_reload(web_view()); }

void GtkNativeView::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(web_view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::string GtkNativeView::url() const {
    const gchar* uri = webkit_web_view_get_uri(web_view());
    return uri ? uri : "";
}

void GtkNativeView::set_background(Rgba colour) {
    GdkRGBA rgba = to_gdk(colour);
    webkit_web_view_set_background_color(web_view(), &rgba);
}

void GtkNativeView::close() {
    // Our handlers go first, so the view's teardown reports nothing.
    disconnect();
    gtk_widget_destroy(m_view.get());
}

gboolean GtkNativeView::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkNativeView*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        self->m_window.note_press(event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                  event->time);
        self->m_host.report_user_gesture(self->m_label);
    }
    return FALSE;
}

gboolean GtkNativeView::on_key_press(GtkWidget*, GdkEventKey*, gpointer data) {
    auto* self = static_cast<GtkNativeView*>(data);
    self->m_host.report_user_gesture(self->m_label);
    return FALSE;
}

gboolean GtkNativeView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
    auto* self = static_cast<GtkNativeView*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url(uri ? uri : "");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The shell never opens windows for pages; the handler only hears of the request.
        webkit_policy_decision_ignore(decision);
        self->m_host.report_new_window(self->m_label, url);
        return TRUE;
    }
    const bool link_click =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action);
    if (!self->m_host.report_navigation(self->m_label, url, link_click)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* GtkNativeView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // A script's window.open comes here rather than through the new-window policy decision;
    // it gets the same answer: no window, and the handler hears of the URL.
    auto* self = static_cast<GtkNativeView*>(data);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    self->m_host.report_new_window(self->m_label, uri ? uri : "");
    return nullptr;
}

void GtkNativeView::on_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkNativeView*>(data);
    const gchar* uri = webkit_web_view_get_uri(widget);
    std::string url(uri ? uri : "");
    // A handler may close this view; nothing of `self` is used after a report.
    const std::string label = self->m_label;
    SharedHost& host = self->m_host;
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->stop_stall_watch();
        host.report_commit(label, url);
        return;
    }
    if (event == WEBKIT_LOAD_STARTED) {
        self->m_load_failed = false;
        self->watch_for_stall();
        host.report_page_load(label, PageLoadStage::Started, url);
    } else if (event == WEBKIT_LOAD_FINISHED && !std::exchange(self->m_load_failed, false)) {
        self->stop_stall_watch();
        host.report_page_load(label, PageLoadStage::Finished, url);
    }
}

gboolean GtkNativeView::on_load_failed(WebKitWebView* widget, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<GtkNativeView*>(data);
    self->m_load_failed = true;
    self->stop_stall_watch();
    // A load turned into a download leaves the page that was shown as it was.
    if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        const gchar* uri = webkit_web_view_get_uri(widget);
        self->m_host.report_page_load(self->m_label, PageLoadStage::Failed, uri ? uri : "");
    }
    // Handled: WebKit's own error page would be a load of its own, finishing at the failed
    // address as if the page had come. The shell shows the failure on its connect page.
    return TRUE;
}

void GtkNativeView::watch_for_stall() {
    stop_stall_watch();
    m_stall_timer = g_timeout_add_seconds(
        static_cast<guint>(LOAD_STALL_LIMIT.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkNativeView*>(data);
            self->m_stall_timer = 0;
            // A handler may close this view; nothing of `self` is used after the report.
            const std::string label = self->m_label;
            self->m_host.report_page_load(label, PageLoadStage::Failed, self->url());
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkNativeView::stop_stall_watch() {
    if (m_stall_timer != 0) {
        g_source_remove(m_stall_timer);
        m_stall_timer = 0;
    }
}

void GtkNativeView::on_drag_data_received(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* selection,
                                          guint, guint, gpointer data) {
    // WebKit asks for a drag's data as soon as it comes over the view, before any drop.
    auto* self = static_cast<GtkNativeView*>(data);
    if (self->m_drag.get() != drag) {
        self->m_drag = GObjectPtr<GdkDragContext>::retain(drag);
        self->m_drag_paths.clear();
    }
    const GUniquePtr<gchar*> uris(gtk_selection_data_get_uris(selection));
    if (!uris) {
        return;
    }
    self->m_drag_paths.clear();
    for (gchar** uri = uris.get(); *uri; ++uri) {
        GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) {
            self->m_drag_paths.emplace_back(path.get());
        }
    }
}

gboolean GtkNativeView::on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
    auto* self = static_cast<GtkNativeView*>(data);
    if (self->m_drag.get() != drag || self->m_drag_paths.empty()) {
        return FALSE;
    }
    const std::vector<std::string> paths = std::exchange(self->m_drag_paths, {});
    self->m_drag.reset();
    // Files dropped on a local page are the host's to report: WebKit's own drop would also
    // write their addresses into the text field under the pointer. A workspace page keeps its
    // own handling of the drop.
    const bool take = is_local_view(WEBKIT_WEB_VIEW(widget));
    if (take) {
        gtk_drag_finish(drag, TRUE, FALSE, time);
    }
    // A handler may close this view; nothing of `self` is used after the report.
    const std::string label = self->m_label;
    self->m_host.report_drop(label, paths);
    return take;
}

void GtkNativeView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkNativeView*>(data);
    self->m_host.report_page_gone(self->m_label);
}

}  // namespace kestrova::host::gtk
