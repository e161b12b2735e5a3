#pragma once

// The labels of the shell's windows and views and the names of the events it sends, in one
// place: the shell sends and routes by them, and the host tells the shell's own events from
// a page's by them.

#include <array>
#include <string_view>

namespace kestrova {

// Windows and their views.
inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view SHELL_VIEW = "shell";
inline constexpr std::string_view SITE_VIEW = "site";
inline constexpr std::string_view PALETTE_WINDOW = "palette";
// The palette window's one view, which carries the window's label.
inline constexpr std::string_view PALETTE_VIEW = "palette";

// The views that show the shell's own pages.
inline constexpr std::array<std::string_view, 2> LOCAL_VIEWS = {SHELL_VIEW, PALETTE_VIEW};
// The local views plus the workspace page.
inline constexpr std::array<std::string_view, 3> BRIDGE_VIEWS = {SITE_VIEW, SHELL_VIEW, PALETTE_VIEW};

// Events the shell sends to pages.
inline constexpr std::string_view ROUTE_EVENT = "shell://route";
inline constexpr std::string_view CONFIG_EVENT = "desktop://config";
inline constexpr std::string_view SESSION_EVENT = "desktop://session";
inline constexpr std::string_view THEME_EVENT = "desktop://theme";
inline constexpr std::string_view DOWNLOAD_EVENT = "desktop://download";
inline constexpr std::string_view PALETTE_FOCUS_EVENT = "palette://focus";
inline constexpr std::string_view PALETTE_PREFILL_EVENT = "palette://prefill";
// Sent by the host to a view when files are dropped on it; payload {"paths": [...]}.
inline constexpr std::string_view DROP_EVENT = "host://drag-drop";
// Asks the workspace page to go to a path of its own.
inline constexpr std::string_view NAVIGATE_EVENT = "desktop-navigate";

// Every event name above starts with one of these, but the navigation's.
inline constexpr std::array<std::string_view, 4> SHELL_EVENT_PREFIXES = {"desktop://", "shell://", "palette://",
                                                                         "host://"};

}  // namespace kestrova
