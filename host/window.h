#pragma once

// Top-level windows: what they are made with, what they report, and the toolkit window a
// backend wraps. Windows are looked up by label on every use (see Host).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace kestrova::host {

struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct MonitorInfo {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
};

// A rectangle of the screen in physical pixels.
struct ScreenArea {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const ScreenArea&) const = default;
};

// The monitors as a window about to be placed sees them.
struct ScreenLayout {
    std::vector<ScreenArea> monitors;  // each monitor's whole area
    // The work area (without panels) of the monitor a window shows on when it has no place of
    // its own: the one under the pointer, else the primary one.
    std::optional<ScreenArea> placement;
};

// What a window's sizes count.
enum class SizeUnit {
    // The toolkit's logical pixels, which follow the monitor's scale factor already.
    Logical,
    // A page's CSS pixels. The web view also scales its pages with the desktop's text scale,
    // so a window sized for a page grows with it; otherwise larger text leaves the page less
    // room than it was laid out for.
    PagePixels,
};

struct WindowOptions {
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_size;
    SizeUnit size_unit = SizeUnit::Logical;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool visible = true;
    bool skip_taskbar = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool centre = false;  // otherwise the window manager places it
};

enum class WindowEventKind { CloseRequested, FocusLost, FocusGained, Destroyed };
struct WindowEvent {
    WindowEventKind kind;
    std::string window;
    // Only for CloseRequested: set to keep the window open.
    bool prevent_close = false;
};
// Main thread. One handler per window; setting another replaces it.
using WindowEventHandler = std::function<void(WindowEvent&)>;

// One toolkit window, owned by the shared host layer, which looks it up, forwards calls to the
// main thread and answers for unknown labels. Every method runs on the main thread. A window
// reports what happens to it (close asked, focus, destroyed) back to the shared layer.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual Result<void> centre() = 0;
    // Destroys the window without asking; it reports itself destroyed, which ends this object.
    virtual void close() = 0;
    // As the title bar's close button: the close request is reported first and may keep it.
    virtual void request_close() = 0;
    virtual void toggle_maximize() = 0;
    virtual bool visible() const = 0;
    virtual bool focused() const = 0;
    virtual bool minimized() const = 0;
    virtual bool maximized() const = 0;
    virtual std::string title() const = 0;
    // The monitor the window is mostly on, the primary one, and all of them.
    virtual std::optional<MonitorInfo> current_monitor() const = 0;
    virtual std::optional<MonitorInfo> primary_monitor() const = 0;
    virtual std::vector<MonitorInfo> monitors() const = 0;
    virtual ScreenLayout screen_layout() const = 0;
    virtual PhysicalPosition outer_position() const = 0;
    virtual void set_outer_position(PhysicalPosition position) = 0;
    virtual PhysicalSize inner_size() const = 0;
    virtual void set_inner_size(PhysicalSize size) = 0;
    virtual double scale_factor() const = 0;
    virtual void set_always_on_top(bool on) = 0;
    virtual void set_visible_on_all_workspaces(bool on) = 0;
    // Starts moving the window with the pointer, as a title bar press would.
    virtual Result<void> start_dragging() = 0;
    // See Windows::paint_window_unseen.
    virtual void paint_unseen() = 0;
};

}  // namespace kestrova::host
