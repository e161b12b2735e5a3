/*
 * Builds a GTK toplevel window from the window options and reports its close requests, focus
 * changes and destruction to the shared host under its label. An overlay fills the window, and the
 * views are laid on it. Geometry is read and set in physical pixels, converted through the
 * monitor's or widget's integer scale factor to and from GTK's logical pixels. On X a hidden
 * window can be mapped unseen through an UnseenPaint; while one exists, visible() reports false
 * and outer_position() reads from it, and showing, hiding, focusing, centring or moving the window
 * ends it first. Destruction runs in one direction: the destroy signal marks the window destroyed
 * and tells the host, which ends this object, while the destructor cuts the handlers and destroys
 * the widget only if GTK has not already done so.
 */
#include "host/gtk/windows.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "host/gtk/signal.h"

namespace kestrova::host::gtk {

namespace {

// Both conversions round to the nearest pixel, with halves away from zero: logical 101 at scale
// 1.5 gives 151.5, so 152; physical 151 at scale 1.5 gives 100.67, so 101.
std::int32_t to_physical(int logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }
int to_logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

// GDK gives the geometry in logical pixels, and it is scaled here to physical pixels: 1920x1080 at
// scale 2 becomes 3840x2160. A monitor with no model name gets an empty string.
MonitorInfo monitor_info(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return MonitorInfo{model ? model : "",
                       {to_physical(area.x, scale), to_physical(area.y, scale)},
                       {static_cast<std::uint32_t>(to_physical(area.width, scale)),
                        static_cast<std::uint32_t>(to_physical(area.height, scale))},
                       scale};
}

// Whether X's keyboard focus is still on the window or inside it. A keyboard grab (a global
// shortcut held down, a menu of another program) takes the keys away without moving the
// focus, and GTK reports it as a focus-out all the same.
bool holds_x_focus(GtkWidget* widget) {
    // The walk starts at X's focus window and climbs through parents until it meets this window's
    // own X window (true) or a child of the root (false). A window with no GdkWindow, or a display
    // that is not X, gives false, so the focus-out is reported.
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (!surface || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window own = GDK_WINDOW_XID(surface);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    // None and PointerRoot name no window to climb from, so focus on either counts as not ours.
    while (focus != None && focus != PointerRoot) {
        if (focus == own) {
            return true;
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        // If the tree query fails, the focus cannot be traced to this window, and the focus-out is
        // reported.
        if (!XQueryTree(x, focus, &root, &parent, &children, &count)) {
            return false;
        }
        // Only the parent is needed, but Xlib allocates the child list, so it is freed here.
        if (children) {
            XFree(children);
        }
        // Reaching a child of the root without passing this window means another top-level window
        // holds the focus.
        if (parent == root) {
            return false;
        }
        focus = parent;
    }
    return false;
}

// Logical pixels per CSS pixel of a page. WebKitGTK zooms its pages by the screen's font
// resolution (which carries GDK_DPI_SCALE and the desktop's text scale) over 96 dpi; GTK
// reports -1 when it knows none, and the web view then does not zoom.
double page_pixel_scale(GdkScreen* screen) {
    // For example, a resolution of 144 dpi gives 1.5 and 96 dpi gives 1.0; the -1 for an unknown
    // resolution falls to 1.0.
    const double resolution = gdk_screen_get_resolution(screen);
    return resolution > 0 ? resolution / 96.0 : 1.0;
}

// The result is never below 1: 800 at 1.25 gives 1000, and 0.3 rounds to 0 and is raised to 1.
int scaled(double size, double scale) { return std::max(1, static_cast<int>(std::lround(size * scale))); }

}  // namespace

GtkNativeWindow::GtkNativeWindow(SharedHost& host, std::string label, const WindowOptions& options)
    : m_host(host), m_label(std::move(label)) {
    m_window = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(m_window.get());
    gtk_window_set_title(window, options.title.c_str());
    // Sizes given in page pixels are scaled so that a page laid out in CSS pixels fills the
    // window: 800x600 at 120 dpi becomes 1000x750. Other units are used as they stand.
    const double unit =
        options.size_unit == SizeUnit::PagePixels ? page_pixel_scale(gtk_widget_get_screen(GTK_WIDGET(window))) : 1.0;
    gtk_window_set_default_size(window, scaled(options.inner_size.width, unit),
                                scaled(options.inner_size.height, unit));
    // Minimum-size hints are set only when a minimum size is given, and in the same unit as the
    // default size.
    if (options.min_size) {
        GdkGeometry hints{};
        hints.min_width = scaled(options.min_size->width, unit);
        hints.min_height = scaled(options.min_size->height, unit);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    // The one skip_taskbar option keeps the window off both the taskbar and the pager.
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
    gtk_window_set_keep_above(window, options.always_on_top);
    if (options.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    // See-through needs a compositor; without one the clear parts would show black, so the
    // window keeps the theme's background behind the page instead.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (options.transparent && gdk_screen_is_composited(screen)) {
        // Without an RGBA visual the window keeps its default visual but is still made
        // app-paintable.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    if (options.centre) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    // Views lie on top of each other and fill the window, so they follow its size.
    m_overlay = gtk_overlay_new();
    // An empty box is the overlay's main child and sizes the overlay; the views go on top of it
    // through overlay().
    gtk_container_add(GTK_CONTAINER(m_overlay), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_container_add(GTK_CONTAINER(window), m_overlay);
    gtk_widget_show_all(m_overlay);

    // Every handler gets `this` as its data, which lets the destructor cut them all with one
    // disconnect by data.
    connect_signal(window, "delete-event", &GtkNativeWindow::on_delete, this);
    connect_signal(window, "focus-out-event", &GtkNativeWindow::on_focus_out, this);
    connect_signal(window, "focus-in-event", &GtkNativeWindow::on_focus_in, this);
    connect_signal(window, "destroy", &GtkNativeWindow::on_destroy, this);
    if (options.visible) {
        gtk_widget_show(GTK_WIDGET(window));
    } else {
        // A window that starts hidden is still realized, so that it has a GdkWindow that later
        // calls read, such as minimized(), current_monitor() and centre().
        gtk_widget_realize(GTK_WIDGET(window));
    }
}

GtkNativeWindow::~GtkNativeWindow() {
    // Handlers hear nothing of a window the host drops itself.
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    // The unseen paint works on this GtkWindow, so it is ended before the widget can be destroyed.
    m_unseen_paint.reset();
    // When GTK has already destroyed the window, and on_destroy has set the flag, it is not
    // destroyed a second time.
    if (!m_destroyed) {
        gtk_widget_destroy(m_window.get());
    }
}

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Returning TRUE stops GTK's default handling of delete-event, so the window stays open
    // whenever the host answers true.
    return self->m_host.report_close_requested(self->m_label) ? TRUE : FALSE;
}

gboolean GtkNativeWindow::on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // A focus-out during a keyboard grab, with X focus still on this window or inside it, is not
    // reported. FALSE lets GTK go on handling the event either way.
    if (holds_x_focus(widget)) {
        return FALSE;
    }
    self->m_host.report_focus(self->m_label, false);
    return FALSE;
}

gboolean GtkNativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->m_host.report_focus(self->m_label, true);
    return FALSE;
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The flag is set before the report, because the report ends `self`; nothing touches the
    // object after that call.
    self->m_destroyed = true;
    // Ends `self`.
    self->m_host.report_window_destroyed(self->m_label);
}

void GtkNativeWindow::show() {
    end_unseen_paint();
    gtk_widget_show(m_window.get());
}

void GtkNativeWindow::hide() {
    end_unseen_paint();
    // The position is read only while the window is mapped; on an unmapped window GTK would give
    // the last requested place instead.
    if (gtk_widget_get_mapped(m_window.get())) {
        GdkPoint place{};
        gtk_window_get_position(GTK_WINDOW(m_window.get()), &place.x, &place.y);
        m_hidden_at = place;
    }
    gtk_widget_hide(m_window.get());
}

void GtkNativeWindow::focus() {
    end_unseen_paint();
    gtk_window_present_with_time(GTK_WINDOW(m_window.get()), GDK_CURRENT_TIME);
}

// This does nothing while an unseen paint is already running, while the window is visible, or on a
// display that is not X. The place handed to UnseenPaint is where the program last hid the window,
// or otherwise GTK's position. The callback lets the UnseenPaint drop itself from this window when
// it calls it.
void GtkNativeWindow::paint_unseen() {
    // Elsewhere than on X the window could be neither kept from the window manager nor put
    // beyond the monitors, and the user would see it come and go.
    if (m_unseen_paint || gtk_widget_get_visible(m_window.get()) ||
        !GDK_IS_X11_DISPLAY(gtk_widget_get_display(m_window.get()))) {
        return;
    }
    GdkPoint place{};
    if (m_hidden_at) {
        place = *m_hidden_at;
    } else {
        gtk_window_get_position(GTK_WINDOW(m_window.get()), &place.x, &place.y);
    }
    m_unseen_paint =
        std::make_unique<UnseenPaint>(GTK_WINDOW(m_window.get()), place, [this] { m_unseen_paint.reset(); });
}

void GtkNativeWindow::end_unseen_paint() { m_unseen_paint.reset(); }

void GtkNativeWindow::minimize() { gtk_window_iconify(GTK_WINDOW(m_window.get())); }

void GtkNativeWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(m_window.get())); }

Result<void> GtkNativeWindow::centre() {
    end_unseen_paint();
    // An explicit placement replaces the place remembered when the window was hidden.
    m_hidden_at.reset();
    GtkWindow* window = GTK_WINDOW(m_window.get());
    GdkDisplay* display = gtk_widget_get_display(m_window.get());
    GdkWindow* surface = gtk_widget_get_window(m_window.get());
    // The monitor is the one holding the window when it has a GdkWindow, else the primary monitor,
    // and failing both the first monitor; with none at all this returns an error.
    GdkMonitor* monitor =
        surface ? gdk_display_get_monitor_at_window(display, surface) : gdk_display_get_primary_monitor(display);
    if (!monitor) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) {
        return make_error("no monitor to centre on");
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    // Centring is within the work area, which leaves out panels: a work area at x 0 with width
    // 1920 and a window 800 wide gives x 560.
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
}

void GtkNativeWindow::close() {
    // The destroy signal reports the window gone, which ends this object.
    gtk_widget_destroy(m_window.get());
}

// Unlike close(), this goes through delete-event, so the host can refuse.
void GtkNativeWindow::request_close() { gtk_window_close(GTK_WINDOW(m_window.get())); }

// A window mapped for an unseen paint counts as not visible.
bool GtkNativeWindow::visible() const { return !m_unseen_paint && gtk_widget_get_visible(m_window.get()); }

void GtkNativeWindow::toggle_maximize() {
    GtkWindow* window = GTK_WINDOW(m_window.get());
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
}

bool GtkNativeWindow::minimized() const {
    GdkWindow* surface = gtk_widget_get_window(m_window.get());
    // A window with no GdkWindow reads as not minimized.
    return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool GtkNativeWindow::maximized() const { return gtk_window_is_maximized(GTK_WINDOW(m_window.get())); }

std::string GtkNativeWindow::title() const {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(m_window.get()));
    return title ? title : "";
}

std::optional<MonitorInfo> GtkNativeWindow::current_monitor() const {
    GdkWindow* surface = gtk_widget_get_window(m_window.get());
    GdkMonitor* monitor =
        surface ? gdk_display_get_monitor_at_window(gtk_widget_get_display(m_window.get()), surface) : nullptr;
    // Without a GdkWindow there is no monitor to report, and this gives nullopt.
    return monitor ? std::optional<MonitorInfo>(monitor_info(monitor)) : std::nullopt;
}

std::optional<MonitorInfo> GtkNativeWindow::primary_monitor() const {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(m_window.get()));
    return monitor ? std::optional<MonitorInfo>(monitor_info(monitor)) : std::nullopt;
}

std::vector<MonitorInfo> GtkNativeWindow::monitors() const {
    GdkDisplay* display = gtk_widget_get_display(m_window.get());
    std::vector<MonitorInfo> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            out.push_back(monitor_info(monitor));
        }
    }
    return out;
}

// The layout lists every monitor's full area in physical pixels. Its placement is the work area of
// the monitor under the pointer, falling back to the primary and then the first monitor; it stays
// default when there is no monitor.
ScreenLayout GtkNativeWindow::screen_layout() const {
    GdkDisplay* display = gtk_widget_get_display(m_window.get());
    ScreenLayout layout;
    for (const auto& monitor : monitors()) {
        layout.monitors.push_back(ScreenArea{monitor.position, monitor.size});
    }
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (!monitor) {
        monitor = gdk_display_get_primary_monitor(display);
    }
    if (!monitor) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        const double scale = gdk_monitor_get_scale_factor(monitor);
        layout.placement = ScreenArea{{to_physical(area.x, scale), to_physical(area.y, scale)},
                                      {static_cast<std::uint32_t>(to_physical(area.width, scale)),
                                       static_cast<std::uint32_t>(to_physical(area.height, scale))}};
    }
    return layout;
}

bool GtkNativeWindow::focused() const { return gtk_window_is_active(GTK_WINDOW(m_window.get())); }

PhysicalPosition GtkNativeWindow::outer_position() const {
    int x = 0;
    int y = 0;
    // While an unseen paint runs, GTK's position is where the paint put the window, so the
    // UnseenPaint's own x and y are reported instead.
    if (m_unseen_paint) {
        x = m_unseen_paint->x();
        y = m_unseen_paint->y();
    } else {
        gtk_window_get_position(GTK_WINDOW(m_window.get()), &x, &y);
    }
    double scale = gtk_widget_get_scale_factor(m_window.get());
    return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

void GtkNativeWindow::set_outer_position(PhysicalPosition position) {
    end_unseen_paint();
    // An explicit move ends the remembered hidden place, so a later unseen paint starts from the
    // new position.
    m_hidden_at.reset();
    double scale = gtk_widget_get_scale_factor(m_window.get());
    gtk_window_move(GTK_WINDOW(m_window.get()), to_logical(position.x, scale), to_logical(position.y, scale));
}

PhysicalSize GtkNativeWindow::inner_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
    double scale = gtk_widget_get_scale_factor(m_window.get());
    return PhysicalSize{static_cast<std::uint32_t>(to_physical(width, scale)),
                        static_cast<std::uint32_t>(to_physical(height, scale))};
}

void GtkNativeWindow::set_inner_size(PhysicalSize size) {
    double scale = gtk_widget_get_scale_factor(m_window.get());
    // Each side is kept to at least one logical pixel: width 1 at scale 2 rounds 0.5 up to 1, and
    // width 0 is raised to 1.
    gtk_window_resize(GTK_WINDOW(m_window.get()), std::max(1, to_logical(size.width, scale)),
                      std::max(1, to_logical(size.height, scale)));
}

double GtkNativeWindow::scale_factor() const { return gtk_widget_get_scale_factor(m_window.get()); }

void GtkNativeWindow::set_always_on_top(bool on) { gtk_window_set_keep_above(GTK_WINDOW(m_window.get()), on); }

void GtkNativeWindow::set_visible_on_all_workspaces(bool on) {
    on ? gtk_window_stick(GTK_WINDOW(m_window.get())) : gtk_window_unstick(GTK_WINDOW(m_window.get()));
}

// The last press is kept so that start_dragging can begin a window-manager move with that button,
// those root coordinates and that event time.
void GtkNativeWindow::note_press(unsigned button, int x_root, int y_root, std::uint32_t time) {
    m_press_button = button;
    m_press_x = x_root;
    m_press_y = y_root;
    m_press_time = time;
}

Result<void> GtkNativeWindow::start_dragging() {
    // Button 0 means no press has been noted yet, and there is nothing to start a move drag from.
    if (m_press_button == 0) {
        return make_error("no pointer press to drag with");
    }
    gtk_window_begin_move_drag(GTK_WINDOW(m_window.get()), static_cast<gint>(m_press_button), m_press_x, m_press_y,
                               m_press_time);
    return {};
}

}  // namespace kestrova::host::gtk
