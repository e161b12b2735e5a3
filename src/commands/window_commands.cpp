#include "src/commands/window_commands.h"

#include <string>

#include "src/desktop/host_parts.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"

namespace kestrova {

Result<void> open_main(host::Host& app, Shell& shell, const host::CallingView&) {
    return open_main_window(main_window_host(app, shell), shell);
}

Result<void> open_settings(host::Host& app, Shell& shell, const host::CallingView&) {
    if (auto shown = show_shell_view(main_window_host(app, shell), shell, ShellView::settings()); !shown) {
        return shown;
    }
    focus_main_window(app);
    return {};
}

Result<void> open_capture(host::Host& app, Shell& shell, const host::CallingView&) {
    // Whether the palette or the main window came up is not the page's concern.
    if (auto opened = open_palette(palette_host(app, shell), shell); !opened) {
        return opened.failure();
    }
    return {};
}

Result<void> open_folder_access_settings(host::Host&, const host::CallingView&) {
    return make_error(std::string(FOLDER_ACCESS_SETTINGS_UNAVAILABLE));
}

Result<void> hide_palette(host::Host& app, Shell& shell, const host::CallingView&) {
    hide_palette_window(app, shell);
    return {};
}

}  // namespace kestrova
