/*
 * Thin command bodies that pass each request to the window helpers; the calling view is taken but
 * never read, and failures from the helpers are returned unchanged.
 */
#include "src/commands/window_commands.h"

#include <string>

#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"

namespace kestrova {

Result<void> open_main(const MainWindowHost& host, Shell& shell, const host::CallingView&) {
    return open_main_window(host, shell);
}

Result<void> open_settings(const MainWindowHost& host, Shell& shell, const host::CallingView&) {
    // A failure returns before focusing, so the main window is focused only once the settings
    // route is shown.
    if (auto shown = show_shell_view(host, shell, ShellView::settings()); !shown) {
        return shown;
    }
    focus_main_window(host.windows);
    return {};
}

Result<void> open_capture(const PaletteHost& palette, Shell& shell, const host::CallingView&) {
    // Whether the palette or the main window came up is not the page's concern.
    if (auto opened = open_palette(palette, shell); !opened) {
        return opened.failure();
    }
    return {};
}

Result<void> open_folder_access_settings(const host::CallingView&) {
    return make_error(std::string(FOLDER_ACCESS_SETTINGS_UNAVAILABLE));
}

Result<void> hide_palette(host::Windows& windows, Shell& shell, const host::CallingView&) {
    hide_palette_window(windows, shell);
    return {};
}

}  // namespace kestrova
