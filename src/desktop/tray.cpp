/*
 * Turns a capture shortcut such as " CTRL + shift + k " into its display label, builds the tray
 * menu around it, creates or refreshes the tray icon, and acts on menu clicks. create_tray decodes
 * the built-in PNG, builds the menu from the shortcut, and registers a callback that passes each
 * clicked item id to on_tray_menu_event. refresh_tray_menu later swaps in a menu built from a new
 * shortcut, but only while the tray with TRAY_ID exists. The click handler picks the main window,
 * the palette, the settings page or the main loop by item id.
 */
#include "src/desktop/tray.h"

#include "kestrova/build_info.h"

#include "src/desktop/windows.h"
#include "support/diagnostics.h"
#include "support/image/png.h"
#include "support/text/utf8.h"

namespace kestrova {

namespace {

// ASCII-only case mapping: any byte outside A–Z or a–z, including each byte of a UTF-8 sequence,
// passes through unchanged, and the locale plays no part.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string shortcut_label_part(std::string_view part) {
    if (part == "cmd" || part == "command" || part == "meta" || part == "super") {
        return "Cmd";
    }
    if (part == "alt" || part == "option") {
        return "Alt";
    }
    if (part == "ctrl" || part == "control") {
        return "Ctrl";
    }
    if (part == "shift") {
        return "Shift";
    }
    // Any other part keeps its text with only its first byte upper-cased, so "space" becomes
    // "Space" and "f5" becomes "F5".
    std::string label(part);
    if (!label.empty()) {
        label[0] = ascii_upper(label[0]);
    }
    return label;
}

std::string shortcut_label(std::string_view shortcut) {
    std::string label;
    std::size_t start = 0;
    // Using `<=` lets the empty piece after a trailing '+' be visited. Empty pieces, as in
    // "alt++k" or a leading '+', trim to nothing and are skipped, giving "Alt+K". After the last
    // piece end is size(), so start becomes size()+1 and the loop ends; an empty shortcut makes
    // one empty pass.
    while (start <= shortcut.size()) {
        std::size_t end = shortcut.find('+', start);
        if (end == std::string_view::npos) {
            end = shortcut.size();
        }
        const std::string_view trimmed = text::trim_white_space(shortcut.substr(start, end - start));
        if (!trimmed.empty()) {
            std::string part(trimmed);
            for (char& c : part) {
                // Lower-casing first makes the modifier match case-insensitive: "CTRL" becomes
                // "ctrl", then "Ctrl".
                c = ascii_lower(c);
            }
            if (!label.empty()) {
                label += '+';
            }
            label += shortcut_label_part(part);
        }
        start = end + 1;
    }
    return label;
}

host::TrayMenu build_tray_menu(const std::string& shortcut) {
    std::optional<std::string> accelerator;
    // A shortcut with no non-blank part gives an empty label, so Quick Capture gets no
    // accelerator.
    if (std::string label = shortcut_label(shortcut); !label.empty()) {
        accelerator = std::move(label);
    }
    using Item = host::TrayMenuItem;
    return {
        Item::item(std::string(TRAY_OPEN), "Open " KESTROVA_PRODUCT_NAME_TEXT),
        Item::item(std::string(TRAY_CAPTURE), "Quick Capture", std::move(accelerator)),
        Item::separator(),
        Item::item(std::string(TRAY_SETTINGS), "Settings\u2026"),
        Item::separator(),
        Item::item(std::string(TRAY_QUIT), "Quit " KESTROVA_PRODUCT_NAME_TEXT),
    };
}

Result<void> create_tray(host::TrayService& tray, const PaletteHost& palette, Shell& shell,
                         const std::string& shortcut) {
    const host::TrayMenu menu = build_tray_menu(shortcut);
    auto icon = image::decode_png(tray_icon_png());
    if (!icon) {
        return icon.failure();
    }
    // The callback keeps a raw pointer to the Shell and a copy of palette, so the Shell must
    // outlive the tray.
    Shell* state = &shell;
    return tray.create_tray(TRAY_ID, *icon, menu, [palette, state](const std::string& item_id) {
        on_tray_menu_event(palette, *state, item_id);
    });
}

void refresh_tray_menu(host::TrayService& tray, const std::string& shortcut) {
    if (!tray.has_tray(TRAY_ID)) {
        return;
    }
    // On failure only a diagnostic is printed, and the tray keeps the menu it had.
    if (auto set = tray.set_tray_menu(TRAY_ID, build_tray_menu(shortcut)); !set) {
        print_diagnostic("could not refresh tray menu: %s", set.error().c_str());
    }
}

void on_tray_menu_event(const PaletteHost& palette, Shell& shell, std::string_view item_id) {
    const MainWindowHost& host = palette.main_window;
    if (item_id == TRAY_OPEN) {
        (void)open_main_window(host, shell);
    } else if (item_id == TRAY_CAPTURE) {
        toggle_palette(palette, shell);
    } else if (item_id == TRAY_SETTINGS) {
        // The window is focused only when the settings view could be shown.
        if (show_shell_view(host, shell, ShellView::settings())) {
            focus_main_window(host.windows);
        }
    } else if (item_id == TRAY_QUIT) {
        // Ids other than the four above fall through and do nothing.
        host.loop.quit(0);
    }
}

}  // namespace kestrova
