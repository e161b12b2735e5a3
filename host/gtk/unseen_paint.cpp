#include "host/gtk/unseen_paint.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "host/gtk/owned.h"

namespace kestrova::host::gtk {

namespace {

// Settles after the page has rendered a frame: the first animation frame callback runs before
// a rendering update, the second after one. In a world of its own, so the page sees nothing.
constexpr const char* FRAME_DRAWN_SCRIPT =
    "return new Promise(drawn => requestAnimationFrame(() => requestAnimationFrame(() => drawn(true))));";
constexpr const char* UNSEEN_PAINT_WORLD = "kestrova-unseen-paint";

void collect_web_views(GtkWidget* widget, std::vector<WebKitWebView*>& views) {
    if (!gtk_widget_get_visible(widget)) {
        return;
    }
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        views.push_back(WEBKIT_WEB_VIEW(widget));
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next) {
            collect_web_views(GTK_WIDGET(child->data), views);
        }
        g_list_free(children);
    }
}

// Left of nothing and right of every monitor, in GTK's coordinates.
int beyond_every_monitor(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    int right = 0;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        right = std::max(right, area.x + area.width);
    }
    return right;
}

}  // namespace

// One call's ticket: it holds the cancellable, so an answer that comes after the paint ended
// (and its object with it) is seen as cancelled and touches nothing else.
struct UnseenPaint::Waiter {
    UnseenPaint* owner;
    GObjectPtr<GCancellable> cancellable;
};

UnseenPaint::UnseenPaint(GtkWindow* window, GdkPoint place, std::function<void()> painted,
                         std::chrono::milliseconds limit)
    : m_window(GObjectPtr<GtkWidget>::retain(GTK_WIDGET(window))),
      m_painted(std::move(painted)),
      m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      m_x(place.x),
      m_y(place.y) {
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_set_override_redirect(surface, TRUE);
    }
    gtk_widget_set_opacity(GTK_WIDGET(window), 0.0);
    gtk_window_move(window, beyond_every_monitor(GTK_WIDGET(window)), 0);
    gtk_widget_show(GTK_WIDGET(window));

    std::vector<WebKitWebView*> views;
    collect_web_views(GTK_WIDGET(window), views);
    m_waiting = static_cast<int>(views.size());
    for (WebKitWebView* view : views) {
        webkit_web_view_call_async_javascript_function(
            view, FRAME_DRAWN_SCRIPT, -1, nullptr, UNSEEN_PAINT_WORLD, nullptr, m_cancellable.get(),
            &UnseenPaint::on_frame_drawn, new Waiter{this, GObjectPtr<GCancellable>::retain(m_cancellable.get())});
    }
    // With no view to wait for, the limit's timer ends it on the next turn of the loop.
    const auto wait = views.empty() ? std::chrono::milliseconds(0) : limit;
    m_limit_timer = g_timeout_add(
        static_cast<guint>(wait.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<UnseenPaint*>(data);
            self->m_limit_timer = 0;
            self->m_waiting = 0;
            self->frame_drawn();
            return G_SOURCE_REMOVE;
        },
        this);
}

UnseenPaint::~UnseenPaint() { end(); }

void UnseenPaint::on_frame_drawn(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(data));
    GErrorPtr error;
    // A page that failed the script has drawn as much as it will; only the end matters here.
    const auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    if (g_cancellable_is_cancelled(waiter->cancellable.get())) {
        return;
    }
    waiter->owner->m_waiting = std::max(0, waiter->owner->m_waiting - 1);
    if (waiter->owner->m_waiting == 0) {
        waiter->owner->frame_drawn();
    }
}

void UnseenPaint::frame_drawn() {
    end();
    // Last: it may destroy this object.
    if (auto painted = std::exchange(m_painted, nullptr)) {
        painted();
    }
}

void UnseenPaint::end() {
    if (std::exchange(m_ended, true)) {
        return;
    }
    g_cancellable_cancel(m_cancellable.get());
    if (m_limit_timer != 0) {
        g_source_remove(m_limit_timer);
        m_limit_timer = 0;
    }
    GtkWidget* window = m_window.get();
    if (gtk_widget_in_destruction(window)) {
        return;
    }
    gtk_widget_hide(window);
    if (GdkWindow* surface = gtk_widget_get_window(window)) {
        gdk_window_set_override_redirect(surface, FALSE);
    }
    gtk_widget_set_opacity(window, 1.0);
    // Unmapping forgets the place asked for; the next showing goes where the window was.
    gtk_window_move(GTK_WINDOW(window), m_x, m_y);
}

}  // namespace kestrova::host::gtk
