#pragma once

// A hidden window mapped once where nobody can see it, so that the web views in it lay out and
// paint before the user first asks for the window. WebKit does neither for a view whose window
// was never mapped, and at the first showing the user would wait for both. The window is mapped
// past the window manager (override-redirect: it takes no focus, gets no taskbar entry and is
// not placed), fully transparent and beyond every monitor, and unmapped again once each of its
// web views has drawn a frame, or after UNSEEN_PAINT_LIMIT at the latest. Main thread.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "host/gtk/gobject_ptr.h"

namespace kestrova::host::gtk {

inline constexpr std::chrono::milliseconds UNSEEN_PAINT_LIMIT{3000};

class UnseenPaint {
public:
    // Maps `window`, which is realized and hidden and belongs at `place` (GTK's coordinates).
    // `painted` runs once the paint has ended by itself and the window is hidden again, to be
    // shown at `place`; it may destroy this object.
    UnseenPaint(GtkWindow* window, GdkPoint place, std::function<void()> painted,
                std::chrono::milliseconds limit = UNSEEN_PAINT_LIMIT);
    // Ends the paint at once if it still runs; `painted` is not called then.
    ~UnseenPaint();
    UnseenPaint(const UnseenPaint&) = delete;
    UnseenPaint& operator=(const UnseenPaint&) = delete;

    // Where the window was asked to be, in GTK's coordinates: where it reads as being meanwhile.
    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    struct Waiter;
    static void on_frame_drawn(GObject* view, GAsyncResult* result, gpointer data);
    void frame_drawn();
    void end();

    GObjectPtr<GtkWidget> m_window;
    std::function<void()> m_painted;
    GObjectPtr<GCancellable> m_cancellable;
    guint m_limit_timer = 0;
    int m_waiting = 0;  // web views that have not drawn a frame yet
    int m_x = 0;
    int m_y = 0;
    bool m_ended = false;
};

}  // namespace kestrova::host::gtk
