#pragma once

// The main window and its two views, lying on top of each other: "shell" (the local connect
// and settings page) and "site" (the remote workspace). Nothing is held between calls: every
// operation looks the window and views up by label and creates them when missing. Callable
// from any thread; the host posts window and view work to the main loop.

#include <optional>
#include <string>
#include <string_view>

#include "host/global_shortcut.h"
#include "host/host.h"
#include "host/shell_names.h"
#include "src/core/shell.h"
#include "src/core/shell_view.h"
#include "src/desktop/site_policy.h"
#include "support/result.h"
#include "support/url/url.h"

namespace kestrova {

inline constexpr host::LogicalSize MAIN_WINDOW_SIZE{1360, 860};
inline constexpr host::LogicalSize MAIN_WINDOW_MIN_SIZE{900, 600};

// The site view's background before its page paints, matched to the window's theme.
host::Rgba site_background(host::Theme theme);

// What the main window's operations touch: the host's roles, and what the handlers of its views
// call. A shell page that reloads ends a shortcut recording; the workspace page's links go out
// through the site view's exits.
struct MainWindowHost {
    host::MainLoop& loop;
    host::Windows& windows;
    host::Views& views;
    host::PageBridge& pages;
    host::GlobalShortcuts& shortcuts;
    SiteExits exits;
};

Result<void> ensure_main_window(const MainWindowHost& host, Shell& shell);
Result<void> ensure_site_view(const MainWindowHost& host, Shell& shell);

// The workspace error the shell page shows, if any.
std::optional<std::string> shell_view_reason(Shell& shell);

// Stores the view, then tells the shell page ("shell://route").
void route_shell(host::EventSink& events, Shell& shell, ShellView view);
// Brings the site view to the front, creating the window and the view when missing. Does not
// focus or unminimise the window.
Result<void> show_site_view(const MainWindowHost& host, Shell& shell);
// Routes the shell page and brings it to the front. Never creates the site view.
Result<void> show_shell_view(const MainWindowHost& host, Shell& shell, ShellView view);
// Unminimise, show, focus; failures are ignored.
void focus_main_window(host::Windows& windows);
Result<void> show_workspace(const MainWindowHost& host, Shell& shell);
// Shows the view the current state calls for.
Result<void> open_main_window(const MainWindowHost& host, Shell& shell);
void close_site_view(host::Views& views, Shell& shell);
void reload_site_if_not_loaded(host::Views& views, Shell& shell);
// Loads the workspace URL in the site view when it exists, whatever it shows.
void reload_site(host::Views& views, Shell& shell);
// Like reload_site_if_not_loaded, but only when the site view shows a page off the workspace
// origin (a redirect left it on a blank or local page) or its last load failed or hung, never
// while a workspace page loads.
void reload_site_if_off_workspace(host::Views& views, Shell& shell);

enum class ForceFull { No, Yes };
// Goes to the workspace URL plus `path` (which starts with "/"): routed inside the page when
// a workspace page has loaded in the site view and shows the same origin, otherwise loaded in
// full (a page still loading has no router to hear the route).
Result<void> navigate_workspace(const MainWindowHost& host, Shell& shell, std::string_view path, ForceFull force_full);

// Whether going from `current` to `target` only drops the "note" parameter from the same
// page; such a move needs a full load, since the page's router keeps the note open.
bool leaves_open_note(const url::Url& current, const url::Url& target);

// Tells the shell page ("desktop://session").
void emit_session_changed(host::EventSink& events, bool signed_in);

// Registered on the main window. A close request hides the window while "keep running" is on;
// otherwise the window closes and the program ends (status 0).
void on_main_window_event(host::MainLoop& loop, host::Windows& windows, Shell& shell, host::WindowEvent& event);

}  // namespace kestrova
