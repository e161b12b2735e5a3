#pragma once

// A GTK toplevel window holding an overlay, so that the views laid on it fill it and follow
// its size.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/unseen_paint.h"
#include "host/shared_host.h"

namespace kestrova::host::gtk {

class GtkNativeWindow final : public NativeWindow {
public:
    // Main thread. The window reports close requests, focus and its end to `host`.
    GtkNativeWindow(SharedHost& host, std::string label, const WindowOptions& options);
    ~GtkNativeWindow() override;
    GtkNativeWindow(const GtkNativeWindow&) = delete;
    GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;

    void show() override;
    void hide() override;
    void focus() override;
    void minimize() override;
    void unminimize() override;
    Result<void> centre() override;
    void close() override;
    void request_close() override;
    void toggle_maximize() override;
    bool visible() const override;
    bool focused() const override;
    bool minimized() const override;
    bool maximized() const override;
    std::string title() const override;
    std::optional<MonitorInfo> current_monitor() const override;
    std::optional<MonitorInfo> primary_monitor() const override;
    std::vector<MonitorInfo> monitors() const override;
    ScreenLayout screen_layout() const override;
    PhysicalPosition outer_position() const override;
    void set_outer_position(PhysicalPosition position) override;
    PhysicalSize inner_size() const override;
    void set_inner_size(PhysicalSize size) override;
    double scale_factor() const override;
    void set_always_on_top(bool on) override;
    void set_visible_on_all_workspaces(bool on) override;
    Result<void> start_dragging() override;
    void paint_unseen() override;

    // Where views go.
    GtkWidget* overlay() const { return m_overlay; }
    // A button press in one of the window's views, for dragging the window by the page.
    void note_press(unsigned button, int x_root, int y_root, std::uint32_t time);

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    // Whatever is asked of the window next finds it as it was before an unseen paint.
    void end_unseen_paint();

    SharedHost& m_host;
    std::string m_label;
    GObjectPtr<GtkWidget> m_window;
    GtkWidget* m_overlay = nullptr;  // owned by the window
    bool m_destroyed = false;        // GTK is destroying the window already
    unsigned m_press_button = 0;
    int m_press_x = 0;
    int m_press_y = 0;
    std::uint32_t m_press_time = 0;
    std::unique_ptr<UnseenPaint> m_unseen_paint;  // while the window is mapped unseen
    // Where the window was when the program last hid it, until it is placed again. GTK reads an
    // unmapped window as where the program last asked for it, not where the user left it.
    std::optional<GdkPoint> m_hidden_at;
};

}  // namespace kestrova::host::gtk
