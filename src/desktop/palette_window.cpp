#include "src/desktop/palette_window.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/notifier.h"
#include "src/core/config.h"
#include "src/core/record_id.h"
#include "src/core/state.h"
#include "src/core/token_store.h"
#include "src/desktop/page_scripts.h"
#include "src/desktop/window_state.h"
#include "src/desktop/windows.h"
#include "support/diagnostics.h"
#include "support/json/json.h"

namespace kestrova {

namespace {

PaletteGeometry saved_geometry(Shell& shell) {
    return app_state(shell).config.read([](const ShellConfig& config) {
        return PaletteGeometry{config.palette_position, config.palette_size};
    });
}

bool overlaps(const host::ScreenArea& area, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return x < area.position.x + std::int64_t{area.size.width} && area.position.x < x + width &&
           y < area.position.y + std::int64_t{area.size.height} && area.position.y < y + height;
}

// `value` moved as little as it takes for `length` from it to lie within [start, start + room).
std::int32_t clamp_into(std::int32_t value, std::uint32_t length, std::int32_t start, std::uint32_t room) {
    const std::int64_t last = std::int64_t{start} + room - length;
    return static_cast<std::int32_t>(std::max<std::int64_t>(start, std::min<std::int64_t>(value, last)));
}

// The window, its view and its handler are made in one go on the main thread, so no window
// event can arrive before the handler is in place.
Result<void> ensure_palette_window_on_main(host::Windows& windows, host::Views& views, Shell& shell) {
    if (windows.has_window(PALETTE_WINDOW)) {
        return {};
    }
    const PaletteGeometry saved_place = saved_geometry(shell);
    const ThemeMode mode = window_state::active_theme_mode(shell);

    host::WindowOptions options;
    options.title = std::string(PALETTE_TITLE);
    options.inner_size = PALETTE_WINDOW_SIZE;
    options.min_size = PALETTE_WINDOW_MIN_SIZE;
    // The page is laid out for these sizes in its own pixels, whatever the text scale.
    options.size_unit = host::SizeUnit::PagePixels;
    options.resizable = true;
    options.visible = false;
    // The page draws its own rounded panel; the window and the view around it draw nothing.
    options.transparent = true;
    options.decorations = false;
    options.skip_taskbar = true;
    if (auto created = windows.create_window(PALETTE_WINDOW, options); !created) {
        return make_error("could not create palette window: " + created.error());
    }
    host::ViewOptions view;
    view.window = std::string(PALETTE_WINDOW);
    view.url = host::ViewUrl::local("index.html");
    view.size = PALETTE_WINDOW_SIZE;
    view.transparent = true;
    // Its page is painted while hidden (below) and kept: through the GPU that would hold a
    // graphics context for the whole run, several times what the small panel needs to draw.
    view.gpu_drawing = false;
    view.initialization_scripts.push_back(theme_script(theme_mode_name(mode)));
    if (auto created = views.create_view(PALETTE_VIEW, view); !created) {
        // A window without its page would be found and shown empty later.
        (void)windows.close_window(PALETTE_WINDOW);
        return make_error("could not create palette window: " + created.error());
    }

    // Each step is tried whatever the one before it did.
    PaletteGeometry saved = saved_place;
    if (saved.size || saved.position) {
        if (auto screen = windows.screen_layout(PALETTE_WINDOW)) {
            saved = fit_on_screen(saved_place, *screen);
        }
    }
    if (saved.size) {
        (void)windows.set_inner_size(PALETTE_WINDOW, host::PhysicalSize{saved.size->width, saved.size->height});
    }
    if (saved.position) {
        (void)windows.set_outer_position(PALETTE_WINDOW, host::PhysicalPosition{saved.position->x, saved.position->y});
    } else {
        (void)windows.centre_window(PALETTE_WINDOW);
    }
    (void)windows.set_always_on_top(PALETTE_WINDOW, true);
    (void)windows.set_visible_on_all_workspaces(PALETTE_WINDOW, true);

    host::Windows* handle = &windows;
    Shell* state = &shell;
    (void)windows.set_window_event_handler(
        PALETTE_WINDOW, [handle, state](host::WindowEvent& event) { on_palette_window_event(*handle, *state, event); });
    // A page the user has not seen yet is laid out and painted while hidden, so that the
    // shortcut shows it at once rather than waiting for its first frame.
    (void)views.set_page_load_handler(PALETTE_VIEW, [handle](host::PageLoadStage stage, const std::string&) {
        if (stage == host::PageLoadStage::Finished) {
            (void)handle->paint_window_unseen(PALETTE_WINDOW);
        }
    });
    return {};
}

bool has_session(host::CredentialStore& credentials, Shell& shell) {
    const auto workspace_url = app_state(shell).workspace_url();
    if (!workspace_url) {
        return false;
    }
    auto token = read_session_token(credentials, *workspace_url);
    return token && token->has_value();
}

void print_show_failure(const std::string& error) { print_diagnostic("could not show palette: %s", error.c_str()); }

nlohmann::json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

std::string prefill_payload(const link::CaptureLink& link) {
    const nlohmann::json payload{
        {"board", link.board && is_record_id(*link.board) ? nlohmann::json(*link.board) : nlohmann::json(nullptr)},
        {"description", text_or_null(link.description)},
        {"title", text_or_null(link.title)},
        {"url", text_or_null(link.url)},
    };
    // The link's texts are UTF-8 already; a bad byte would only be replaced.
    return json::write_lossy(payload);
}

// Records the palette's place and size when they differ from the saved ones; the copy to
// save, or nothing when nothing changed.
std::optional<ShellConfig> remember_geometry(Shell& shell, PalettePosition position, PaletteSize size) {
    return app_state(shell).config.update([&](ShellConfig& config) -> std::optional<ShellConfig> {
        if (config.palette_position == position && config.palette_size == size) {
            return std::nullopt;
        }
        config.palette_position = position;
        config.palette_size = size;
        return config;
    });
}

}  // namespace

PaletteGeometry fit_on_screen(const PaletteGeometry& saved, const host::ScreenLayout& screen) {
    if (!screen.placement) {
        return saved;
    }
    const host::ScreenArea& area = *screen.placement;
    PaletteGeometry fitted = saved;
    if (fitted.size) {
        fitted.size->width = std::min(fitted.size->width, area.size.width);
        fitted.size->height = std::min(fitted.size->height, area.size.height);
    }
    if (fitted.position) {
        const std::uint32_t width = std::min(
            fitted.size ? fitted.size->width : static_cast<std::uint32_t>(PALETTE_WINDOW_SIZE.width), area.size.width);
        const std::uint32_t height =
            std::min(fitted.size ? fitted.size->height : static_cast<std::uint32_t>(PALETTE_WINDOW_SIZE.height),
                     area.size.height);
        const bool on_a_monitor = std::any_of(screen.monitors.begin(), screen.monitors.end(), [&](const auto& monitor) {
            return overlaps(monitor, fitted.position->x, fitted.position->y, width, height);
        });
        if (!on_a_monitor) {
            fitted.position->x = clamp_into(fitted.position->x, width, area.position.x, area.size.width);
            fitted.position->y = clamp_into(fitted.position->y, height, area.position.y, area.size.height);
        }
    }
    return fitted;
}

PaletteHost palette_host(const MainWindowHost& main_window, const host::Services& services) {
    return PaletteHost{main_window, *services.credentials, *services.notifier};
}

Result<void> ensure_palette_window(host::MainLoop& loop, host::Windows& windows, host::Views& views, Shell& shell) {
    return loop.call([&windows, &views, &shell] { return ensure_palette_window_on_main(windows, views, shell); });
}

Result<bool> open_palette(const PaletteHost& palette, Shell& shell) {
    const MainWindowHost& host = palette.main_window;
    if (!has_session(palette.credentials, shell)) {
        (void)open_main_window(host, shell);
        (void)palette.notifier.notify(SIGN_IN_NOTICE_TITLE, SIGN_IN_NOTICE_BODY);
        return false;
    }
    if (auto window = ensure_palette_window(host.loop, host.windows, host.views, shell); !window) {
        return window.failure();
    }
    (void)host.windows.show_window(PALETTE_WINDOW);
    (void)host.windows.focus_window(PALETTE_WINDOW);
    // A page that is still loading gets it once it listens, so its field has the cursor.
    host.pages.emit_all_held_for(PALETTE_VIEW, PALETTE_FOCUS_EVENT, "");
    return true;
}

void toggle_palette(const PaletteHost& palette, Shell& shell) {
    host::Windows& windows = palette.main_window.windows;
    if (windows.has_window(PALETTE_WINDOW) && windows.is_window_visible(PALETTE_WINDOW).value_or(false)) {
        hide_palette_window(windows, shell);
        return;
    }
    if (auto opened = open_palette(palette, shell); !opened) {
        print_show_failure(opened.error());
    }
}

void open_palette_prefilled(const PaletteHost& palette, Shell& shell, const link::CaptureLink& link) {
    auto opened = open_palette(palette, shell);
    if (!opened) {
        print_show_failure(opened.error());
        return;
    }
    if (*opened && palette.main_window.windows.has_window(PALETTE_WINDOW)) {
        // Held as the focus event is: a link must not be lost while the page loads.
        palette.main_window.pages.emit_all_held_for(PALETTE_VIEW, PALETTE_PREFILL_EVENT, prefill_payload(link));
    }
}

void hide_palette_window(host::Windows& windows, Shell& shell) {
    if (!windows.has_window(PALETTE_WINDOW)) {
        return;
    }
    if (windows.is_window_visible(PALETTE_WINDOW).value_or(false)) {
        auto position = windows.outer_position(PALETTE_WINDOW);
        auto size = windows.inner_size(PALETTE_WINDOW);
        if (position && size) {
            auto changed = remember_geometry(shell, PalettePosition{position->x, position->y},
                                             PaletteSize{size->width, size->height});
            if (changed) {
                (void)save_shell_config(config_store(shell), *changed);
            }
        }
    }
    (void)windows.hide_window(PALETTE_WINDOW);
}

void on_palette_window_event(host::Windows& windows, Shell& shell, host::WindowEvent& event) {
    if (event.kind == host::WindowEventKind::FocusLost) {
        hide_palette_window(windows, shell);
    }
}

}  // namespace kestrova
