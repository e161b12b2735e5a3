#pragma once

// A WebKitGTK web view laid on its window's overlay.

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/windows.h"
#include "host/shared_host.h"

namespace kestrova::host::gtk {

// The label of the view a web view widget stands for, set on every view the host makes;
// nullptr for any other widget.
const char* view_label_of(WebKitWebView* widget);
// Whether the host made this web view for a page of the local scheme; only such views are
// served the local files.
bool is_local_view(WebKitWebView* widget);

// The views one host made for pages of the local scheme. They share one web process: each
// new one is made related to one that still stands.
class LocalViews {
public:
    LocalViews() = default;
    LocalViews(const LocalViews&) = delete;
    LocalViews& operator=(const LocalViews&) = delete;

    // A local view still in its window, to relate a new one to; nullptr when there is none.
    WebKitWebView* any() const;
    void add(WebKitWebView* view) { m_views.push_back(view); }
    void remove(WebKitWebView* view) { std::erase(m_views, view); }

private:
    std::vector<WebKitWebView*> m_views;  // each kept alive by its GtkNativeView
};

class GtkNativeView final : public NativeView {
public:
    // Main thread. The view reports navigations, loads, page messages and drops to `host`.
    // A view for a local page joins `local`, sharing the web process of the local views.
    GtkNativeView(SharedHost& host, std::string label, const ViewOptions& options, GtkNativeWindow& window,
                  const ViewBridgeSetup& bridge, WebKitWebContext* context, LocalViews& local);
    ~GtkNativeView() override;
    GtkNativeView(const GtkNativeView&) = delete;
    GtkNativeView& operator=(const GtkNativeView&) = delete;

    void show() override;
    void hide() override;
    void focus() override;
    void load(const std::string& url) override;
    void add_scripts(const std::vector<std::string>& scripts) override;
    void reload() override;
    void evaluate(const std::string& script) override;
    std::string url() const override;
    void set_background(Rgba colour) override;
    void close() override;

private:
    WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(m_view.get()); }
    void disconnect();

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
    static void on_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);
    static void on_drag_data_received(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint,
                                      guint, gpointer data);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);

    SharedHost& m_host;
    std::string m_label;
    GtkNativeWindow& m_window;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<GtkWidget> m_view;
    gulong m_bridge_connection = 0;
    LocalViews* m_local = nullptr;  // set while this view is one of them
    // The load in progress failed: WebKit still ends it with a finished event, which must not
    // read as a page of the site having loaded.
    bool m_load_failed = false;
    // Watches the load in progress until its page commits; 0 when none is watched.
    guint m_stall_timer = 0;
    void watch_for_stall();
    void stop_stall_watch();
    // The drag over the view and the local files it carries, learnt when WebKit fetches its
    // data as the drag comes in; reported only when it is dropped here.
    GObjectPtr<GdkDragContext> m_drag;
    std::vector<std::string> m_drag_paths;
};

}  // namespace kestrova::host::gtk
