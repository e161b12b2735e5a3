#pragma once

// The commands through which pages move between the shell's windows. Each runs on the main
// thread inside the dispatcher, which has checked the calling view before a body runs.

#include <string_view>

#include "host/host.h"
#include "host/ipc.h"
#include "src/core/shell.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view FOLDER_ACCESS_SETTINGS_UNAVAILABLE = "folder access settings exist on macOS only";

// The main window with the view the current state calls for.
Result<void> open_main(const MainWindowHost& host, Shell& shell, const host::CallingView& caller);
// The shell page on its settings route, in front of the main window.
Result<void> open_settings(const MainWindowHost& host, Shell& shell, const host::CallingView& caller);
// The palette, or, without a workspace session, the main window and the sign-in notice.
Result<void> open_capture(const PaletteHost& palette, Shell& shell, const host::CallingView& caller);
// There are no such settings on this desktop: always FOLDER_ACCESS_SETTINGS_UNAVAILABLE.
Result<void> open_folder_access_settings(const host::CallingView& caller);
// The palette page hides its own window.
Result<void> hide_palette(host::Windows& windows, Shell& shell, const host::CallingView& caller);

}  // namespace kestrova
