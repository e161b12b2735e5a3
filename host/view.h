#pragma once

// Child views: web views inside a window, what they load and what they report, and the
// toolkit view a backend wraps. Views are looked up by label on every use (see Host).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/local_scheme.h"
#include "host/window.h"

namespace kestrova::host {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// What a view loads: a path of the embedded page set ("index.html"), served at LOCAL_ORIGIN,
// or an external URL loaded as is.
struct ViewUrl {
    enum class Kind { Local, External };
    Kind kind = Kind::Local;
    std::string value;

    static ViewUrl local(std::string path) { return {Kind::Local, std::move(path)}; }
    static ViewUrl external(std::string url) { return {Kind::External, std::move(url)}; }
    // The URL the view is given: LOCAL_ORIGIN + "/" + path for local pages.
    std::string resolved() const;
};

struct ViewOptions {
    std::string window;  // label of the window the view goes into
    ViewUrl url;
    LogicalSize size;  // placed at (0, 0); follows the window's size from then on
    std::optional<std::string> user_agent;
    // Run in the top frame only, at document start, before the page's own scripts, in order.
    std::vector<std::string> initialization_scripts;
    std::optional<Rgba> background;
    bool transparent = false;  // no background of its own (for transparent windows)
    // Drawn through the GPU. A view drawn without it gives its web process no graphics context,
    // which costs tens of MiB once the page has drawn; a small page draws as fast without.
    bool gpu_drawing = true;
    bool visible = true;
    // For a view made hidden: its first load waits until the view is first shown, navigated
    // or reloaded. Until then no page runs in it (scripts sent to it are dropped) and its URL
    // reads as the one it will load.
    bool load_when_shown = false;
    // Called on the main thread just before the first load, whenever that comes; the scripts it
    // gives run after `initialization_scripts`. For state that may change while a load waits.
    // It may read the program's state but must not ask for window or view operations.
    std::function<std::vector<std::string>()> scripts_at_first_load;
};

// How long a user's input in a view (a click, a key press) lets one navigation act for them,
// as browsers let a page open one pop-up.
inline constexpr std::chrono::seconds USER_GESTURE_WINDOW{5};

// A navigation or new window a view asks about.
struct NavigationRequest {
    std::string url;
    // Main thread, while the handler runs. True when the user clicked or typed in the view
    // within USER_GESTURE_WINDOW and nothing spent that input yet; it is spent then, so one
    // input lets one thing through. A frame's load or a page's own script finds none unless
    // the user just acted, and then only the first.
    std::function<bool()> take_user_gesture;
};

// Main thread. Returns true to let the navigation go ahead, false to cancel it. The web view
// asks for frames' navigations too and does not say which frame is navigating.
using NavigationHandler = std::function<bool(const NavigationRequest& request)>;
// Main thread. The host always refuses the new window; the handler only learns the URL.
using NewWindowHandler = std::function<void(const NavigationRequest& request)>;
enum class PageLoadStage { Started, Finished, Failed };
// How long a main-frame load may go without its page committing before it counts as failed:
// one the engine left hanging (a redirect it refused to follow) never ends by itself.
inline constexpr std::chrono::seconds LOAD_STALL_LIMIT{15};
// Main thread. Finished only for a load that brought a page (whatever its HTTP status). Failed
// for a load that ended without one (no connection, refused, cancelled) or that brought none
// within LOAD_STALL_LIMIT; its page may have stopped. A load that became a download reports
// neither: the page shown before stays.
using PageLoadHandler = std::function<void(PageLoadStage stage, const std::string& url)>;

// What the shared layer puts into every view before the page's own scripts: the page-side
// bridge script and the key it carries.
struct ViewBridgeSetup {
    std::string key;
    std::string script;
};

// One toolkit web view, owned by the shared host layer like NativeWindow. Every method runs
// on the main thread. A view reports navigations, loads, commits, downloads and page
// messages back to the shared layer.
class NativeView {
public:
    virtual ~NativeView() = default;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    // Starts loading `url` (never empty); the first call is the view's initial load.
    virtual void load(const std::string& url) = 0;
    // Adds scripts run like the initialization scripts, after them, in every later load.
    virtual void add_scripts(const std::vector<std::string>& scripts) = 0;
    virtual void reload() = 0;
    // Runs once in whatever document the view shows; the result is not read.
    virtual void evaluate(const std::string& script) = 0;
    // The view's current URL: the target of a load as soon as it starts.
    virtual std::string url() const = 0;
    virtual void set_background(Rgba colour) = 0;
    // Removes the view from its window; this object is dropped right after.
    virtual void close() = 0;
};

}  // namespace kestrova::host
