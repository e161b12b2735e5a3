#pragma once

// The quick-capture palette: a small frameless window, labelled "palette", whose one view
// (labelled the same) shows the local palette page. Made hidden at start-up so that showing
// it later is instant; it floats above other windows on every workspace, stays out of the
// taskbar, hides itself when it loses the focus and remembers where it was left.
// Any thread unless stated; the host posts window work to the main loop.

#include <optional>
#include <string_view>

#include "host/credential_store.h"
#include "host/host.h"
#include "host/notifier.h"
#include "host/services.h"
#include "host/shell_names.h"
#include "kestrova/build_info.h"
#include "linkparser/deep_link.h"
#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/desktop/windows.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view PALETTE_TITLE = "Quick Capture";
// Counted in the page's CSS pixels, so the page keeps its room at any text scale.
inline constexpr host::LogicalSize PALETTE_WINDOW_SIZE{660, 460};
inline constexpr host::LogicalSize PALETTE_WINDOW_MIN_SIZE{520, 320};

// Posted when the palette is asked for before the shell has a workspace session.
inline constexpr std::string_view SIGN_IN_NOTICE_TITLE = PRODUCT_NAME;
inline constexpr std::string_view SIGN_IN_NOTICE_BODY =
    "Sign in to " KESTROVA_PRODUCT_NAME_TEXT " first - quick capture uses your workspace session.";

// A palette place and size, each as saved or not saved at all.
struct PaletteGeometry {
    std::optional<PalettePosition> position;
    std::optional<PaletteSize> size;
    bool operator==(const PaletteGeometry&) const = default;
};

// Where a saved place and size show on this screen. A size is capped to the work area of the
// monitor the palette shows on; a place from which the palette would touch no monitor at all
// (one unplugged since, say) is brought onto that work area. Anything else stays as saved, and
// nothing changes without a work area to go by.
PaletteGeometry fit_on_screen(const PaletteGeometry& saved, const host::ScreenLayout& screen);

// Makes the hidden palette window when there is none, with the saved size and position (or
// centred), fitted on the screen; a window that exists is left as it is. Error: "could not
// create palette window: {}".
Result<void> ensure_palette_window(host::MainLoop& loop, host::Windows& windows, host::Views& views, Shell& shell);

// What opening the palette touches: the main window, opened instead while there is no
// session, the stored session and the sign-in notice.
struct PaletteHost {
    MainWindowHost main_window;
    host::CredentialStore& credentials;
    host::Notifier& notifier;
};

// The palette's part: the main window's, with the run's credential store and notifier.
PaletteHost palette_host(const MainWindowHost& main_window, const host::Services& services);

// With a workspace and a stored session: shows and focuses the palette and tells its page
// ("palette://focus"); true. Without them: opens the main window, posts the sign-in notice
// and returns false. Reads the credential store, so it blocks for one store call.
Result<bool> open_palette(const PaletteHost& palette, Shell& shell);

// Hides a visible palette, otherwise opens it; failures are printed
// ("[kestrova] could not show palette: {}").
void toggle_palette(const PaletteHost& palette, Shell& shell);

// Opens the palette and sends the link's fields to its page ("palette://prefill").
void open_palette_prefilled(const PaletteHost& palette, Shell& shell, const link::CaptureLink& link);

// Saves the palette's place and size when they changed, then hides it. Never fails.
void hide_palette_window(host::Windows& windows, Shell& shell);

// Registered on the palette window: losing the focus hides it. Main thread.
void on_palette_window_event(host::Windows& windows, Shell& shell, host::WindowEvent& event);

}  // namespace kestrova
