#pragma once

// The tray icon and its menu, and the display form of the capture shortcut that the menu
// shows beside "Quick Capture". Main thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/tray.h"
#include "src/core/shell.h"
#include "src/desktop/palette_window.h"
#include "support/result.h"

namespace kestrova {

// The program's one tray icon; later lookups go by this id.
inline constexpr std::string_view TRAY_ID = "kestrova-tray";

// The ids of the menu's items.
inline constexpr std::string_view TRAY_OPEN = "open";
inline constexpr std::string_view TRAY_CAPTURE = "capture";
inline constexpr std::string_view TRAY_SETTINGS = "settings";
inline constexpr std::string_view TRAY_QUIT = "quit";

// The icon's PNG file, built into the program (512 × 512, 8-bit RGBA).
std::span<const std::uint8_t> tray_icon_png();

// One part of a shortcut text, already trimmed and lower-cased, in display form: "Cmd",
// "Alt", "Ctrl", "Shift" for the modifier words, else the part with a capital first letter.
std::string shortcut_label_part(std::string_view part);
// "alt+space" → "Alt+Space", " CTRL + shift + k " → "Ctrl+Shift+K", "" → "".
std::string shortcut_label(std::string_view shortcut);

// Open Kestrova, Quick Capture (with the shortcut's label, when there is one), a separator,
// Settings…, a separator, Quit Kestrova.
host::TrayMenu build_tray_menu(const std::string& shortcut);

// Decodes the icon and makes the tray icon with its menu, whose items reach the palette and the
// main window. Any error ends start-up.
Result<void> create_tray(host::TrayService& tray, const PaletteHost& palette, Shell& shell,
                         const std::string& shortcut);

// Gives the tray a fresh menu for `shortcut`; does nothing while there is no tray. A failure
// is printed ("[kestrova] could not refresh tray menu: {}") and the old menu stays.
void refresh_tray_menu(host::TrayService& tray, const std::string& shortcut);

// Acts on the chosen item: open the main window, toggle the palette, open the settings page,
// or quit with status 0. Other ids do nothing.
void on_tray_menu_event(const PaletteHost& palette, Shell& shell, std::string_view item_id);

}  // namespace kestrova
