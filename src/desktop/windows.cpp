/*
 * Creates the main window and its two stacked views, the local shell page and the remote workspace
 * site, and switches between them using state held in the Shell. The ensure_* entry points run
 * creation on the main loop through loop.call. The show_* functions then hide one view, show the
 * other, and record site_in_front and the shell route. open_main_window picks a view from the
 * workspace URL and any stored error, and may start a background health check. navigate_workspace
 * either sends a route event into a loaded page or loads the full URL. A close request hides the
 * window or ends the loop, depending on config.
 */
#include "src/desktop/windows.h"

#include <nlohmann/json.hpp>

#include "src/core/state.h"
#include "src/desktop/downloads.h"
#include "src/desktop/page_scripts.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/shortcut.h"
#include "src/desktop/site_policy.h"
#include "src/desktop/watchdog.h"
#include "src/desktop/window_state.h"
#include "support/json/json.h"

namespace kestrova {

namespace {

// Physical pixels are divided by the window's scale factor; a missing or non-positive factor
// counts as 1.0, so there is no division by zero. For example, 2720×1720 at scale 2.0 gives
// 1360×860.
host::LogicalSize logical_size(host::Windows& windows, std::string_view window, host::PhysicalSize size) {
    double scale = windows.scale_factor(window).value_or(1.0);
    if (scale <= 0) {
        scale = 1.0;
    }
    return {size.width / scale, size.height / scale};
}

bool has_note(const url::Url& url) {
    // A URL with no query parses as empty and yields no pairs. Only the name is checked, so
    // "?note=" with an empty value still counts.
    for (const auto& [name, value] : url::form_urlencoded_parse(url.query.value_or(""))) {
        if (name == "note") {
            return true;
        }
    }
    return false;
}

}  // namespace

host::Rgba site_background(host::Theme theme) {
    // Dark theme gets a near-black background, any other theme white; both are fully opaque.
    return theme == host::Theme::Dark ? host::Rgba{10, 10, 10, 255} : host::Rgba{255, 255, 255, 255};
}

namespace {

// The window, its view and its handler are made in one go on the main thread, so no window
// event can arrive before the handler is in place.
Result<void> ensure_main_window_on_main(const MainWindowHost& host, Shell& shell) {
    // An existing window counts as success, and its views and handlers are left untouched.
    if (host.windows.has_window(MAIN_WINDOW)) {
        return {};
    }
    host::WindowOptions options;
    options.title = std::string(PRODUCT_NAME);
    options.inner_size = MAIN_WINDOW_SIZE;
    options.min_size = MAIN_WINDOW_MIN_SIZE;
    if (auto created = host.windows.create_window(MAIN_WINDOW, options); !created) {
        // A failure here returns before any view or handler exists.
        return make_error("could not create main window: " + created.error());
    }
    auto size = host.windows.inner_size(MAIN_WINDOW);
    if (!size) {
        return make_error("could not read the window size: " + size.error());
    }
    host::ViewOptions view;
    view.window = std::string(MAIN_WINDOW);
    view.url = host::ViewUrl::local("index.html");
    view.size = logical_size(host.windows, MAIN_WINDOW, *size);
    // With a workspace the site view lies above the shell view, which may never be shown: it
    // starts hidden and loads its page when first shown. The page asks for the state it needs
    // when it starts, and the theme it starts with is the one in force when it loads.
    const auto workspace_url = app_state(shell).workspace_url();
    // Only a stored URL that parses hides the shell view and defers its load; with no URL, or one
    // that does not parse, the shell view is shown and loaded at once.
    if (workspace_url && url::parse(*workspace_url)) {
        view.visible = false;
        view.load_when_shown = true;
    }
    // Every handler below keeps a raw pointer to the Shell, so the Shell must outlive the window's
    // views.
    Shell* state = &shell;
    // The script is built at the first load rather than now, so it carries the theme in force at
    // that moment.
    view.scripts_at_first_load = [state] {
        return std::vector<std::string>{theme_script(theme_mode_name(window_state::active_theme_mode(*state)))};
    };
    if (auto created = host.views.create_view(SHELL_VIEW, view); !created) {
        return make_error("could not create the shell view: " + created.error());
    }
    // A shell page that reloads or leaves while it records a shortcut can no longer end the
    // pause itself.
    host::GlobalShortcuts* shortcuts = &host.shortcuts;
    (void)host.views.set_page_load_handler(SHELL_VIEW,
                                           [shortcuts, state](host::PageLoadStage stage, const std::string&) {
                                               // Started resumes the paused capture shortcut. Every
                                               // other stage opens first_load, which releases work
                                               // queued with first_load.after, such as the deferred
                                               // recovery in open_main_window.
                                               if (stage == host::PageLoadStage::Started) {
                                                   resume_capture_shortcut(*shortcuts, app_state(*state));
                                               } else {
                                                   state->first_load.open();
                                               }
                                           });
    // The handler keeps pointers to the loop and the windows, not to the MainWindowHost argument
    // itself.
    host::MainLoop* loop = &host.loop;
    host::Windows* windows = &host.windows;
    (void)host.windows.set_window_event_handler(MAIN_WINDOW, [loop, windows, state](host::WindowEvent& event) {
        on_main_window_event(*loop, *windows, *state, event);
    });
    return {};
}

// Made in one go on the main thread, so that the page's first load already meets the
// handlers.
Result<void> ensure_site_view_on_main(const MainWindowHost& host, Shell& shell) {
    // An existing site view counts as success, and its page is not reloaded.
    if (host.views.has_view(SITE_VIEW)) {
        return {};
    }
    // The site view lies inside the main window, so the window is made first.
    if (auto window = ensure_main_window_on_main(host, shell); !window) {
        return window;
    }
    auto workspace_url = app_state(shell).workspace_url();
    // Errors about the workspace URL return before any flag or permission changes.
    if (!workspace_url) {
        return make_error("no workspace configured");
    }
    auto parsed = url::parse(*workspace_url);
    if (!parsed) {
        return make_error("bad workspace URL: invalid URL");
    }
    // An address without a tuple origin (never one the shell stores itself) matches no page.
    host::Origin origin = host::origin_of(*parsed).value_or(host::Origin{});

    grant_workspace_permissions(host.pages, shell, *workspace_url);
    // Both flags are cleared before the view exists, so the new page's load handlers start from
    // not loaded and unconfirmed.
    window_state::set_site_loaded(shell, false);
    window_state::set_site_confirmed(shell, false);
    // If the window's theme cannot be read, Light is used; the theme only picks the background set
    // below.
    host::Theme theme = host.windows.window_theme(MAIN_WINDOW).value_or(host::Theme::Light);

    // Each handler lambda gets its own copy of the exits, the Shell pointer and the workspace
    // origin.
    SiteHandlerState handlers{host.exits, &shell, origin};
    host::ViewOptions view;
    view.window = std::string(MAIN_WINDOW);
    view.url = host::ViewUrl::external(*workspace_url);
    view.user_agent = std::string(SITE_USER_AGENT);
    // The bridge script is added as an initialization script of the view.
    view.initialization_scripts.push_back(bridge_script(BRIDGE_PLATFORM));

    auto size = host.windows.inner_size(MAIN_WINDOW);
    if (!size) {
        return make_error("could not read the window size: " + size.error());
    }
    view.size = logical_size(host.windows, MAIN_WINDOW, *size);
    if (auto created = host.views.create_view(SITE_VIEW, view); !created) {
        return make_error("could not create the site view: " + created.error());
    }
    (void)host.views.set_navigation_handler(SITE_VIEW, [handlers](const host::NavigationRequest& request) {
        // The navigation handler's return value is passed back to the host, which lets
        // on_site_navigation decide the request's outcome.
        return on_site_navigation(handlers, request);
    });
    (void)host.views.set_new_window_handler(
        SITE_VIEW, [handlers](const host::NavigationRequest& request) { on_site_new_window(handlers, request); });
    (void)host.views.set_page_load_handler(SITE_VIEW, [handlers](host::PageLoadStage stage, const std::string& url) {
        on_site_page_load(handlers, stage, url);
    });
    set_site_download_handler(host.views, host.pages, SITE_VIEW);
    (void)host.views.set_view_background(SITE_VIEW, site_background(theme));
    return {};
}

}  // namespace

Result<void> ensure_main_window(const MainWindowHost& host, Shell& shell) {
    // call returns the lambda's Result, so it waits for the main loop to run it; capturing host
    // and shell by reference depends on that wait.
    return host.loop.call([&host, &shell] { return ensure_main_window_on_main(host, shell); });
}

Result<void> ensure_site_view(const MainWindowHost& host, Shell& shell) {
    return host.loop.call([&host, &shell] { return ensure_site_view_on_main(host, shell); });
}

std::optional<std::string> shell_view_reason(Shell& shell) {
    ShellView view = window_state::shell_view(shell);
    // Only the Workspace route carries an error. Any other route, and a workspace route without a
    // reason, gives nullopt.
    if (view.route == ShellView::Route::Workspace) {
        return view.reason;
    }
    return std::nullopt;
}

void route_shell(host::EventSink& events, Shell& shell, ShellView view) {
    // The payload is made before the view is moved into the state. The event is emitted only after
    // the store, so the state already holds the new route when the shell page is told.
    std::string payload = shell_view_text(view);
    window_state::set_shell_view(shell, std::move(view));
    events.emit_to(SHELL_VIEW, ROUTE_EVENT, payload);
}

Result<void> show_site_view(const MainWindowHost& host, Shell& shell) {
    // Any creation failure returns before site_in_front changes.
    if (auto window = ensure_main_window(host, shell); !window) {
        return window;
    }
    if (auto site = ensure_site_view(host, shell); !site) {
        return site;
    }
    // The flag is set before the views switch; the results of hide, show and focus are ignored.
    window_state::set_site_in_front(shell, true);
    if (host.views.has_view(SHELL_VIEW)) {
        (void)host.views.hide_view(SHELL_VIEW);
    }
    (void)host.views.show_view(SITE_VIEW);
    (void)host.views.focus_view(SITE_VIEW);
    return {};
}

Result<void> show_shell_view(const MainWindowHost& host, Shell& shell, ShellView view) {
    if (auto window = ensure_main_window(host, shell); !window) {
        return window;
    }
    // The route is stored even when no shell view exists yet, so the state already holds it when
    // the page is created.
    route_shell(host.pages, shell, std::move(view));
    window_state::set_site_in_front(shell, false);
    if (host.views.has_view(SITE_VIEW)) {
        (void)host.views.hide_view(SITE_VIEW);
    }
    if (host.views.has_view(SHELL_VIEW)) {
        (void)host.views.show_view(SHELL_VIEW);
        (void)host.views.focus_view(SHELL_VIEW);
    }
    return {};
}

void focus_main_window(host::Windows& windows) {
    (void)windows.unminimize_window(MAIN_WINDOW);
    (void)windows.show_window(MAIN_WINDOW);
    (void)windows.focus_window(MAIN_WINDOW);
}

Result<void> show_workspace(const MainWindowHost& host, Shell& shell) {
    if (auto shown = show_site_view(host, shell); !shown) {
        return shown;
    }
    focus_main_window(host.windows);
    return {};
}

Result<void> open_main_window(const MainWindowHost& host, Shell& shell) {
    // With no workspace, the connect page is shown. With a stored error, that error stays shown
    // while recovery runs in the background. Otherwise the site view is shown.
    auto workspace_url = app_state(shell).workspace_url();
    if (!workspace_url) {
        if (auto shown = show_shell_view(host, shell, ShellView::workspace()); !shown) {
            return shown;
        }
        focus_main_window(host.windows);
        return {};
    }
    if (auto reason = shell_view_reason(shell)) {
        if (auto shown = show_shell_view(host, shell, ShellView::workspace(std::move(reason))); !shown) {
            return shown;
        }
        focus_main_window(host.windows);
        start_workspace_recovery(host, shell, *workspace_url);
        return {};
    }
    if (auto shown = show_site_view(host, shell); !shown) {
        return shown;
    }
    focus_main_window(host.windows);
    // While no workspace page has loaded, the health check is queued on first_load; it runs only
    // once the shell's first load opens it.
    if (!window_state::site_loaded(shell)) {
        // At start the check waits for the page it would compete with.
        shell.first_load.after([host, &shell, url = *workspace_url] { start_workspace_recovery(host, shell, url); });
    }
    return {};
}

void close_site_view(host::Views& views, Shell& shell) {
    if (views.has_view(SITE_VIEW)) {
        (void)views.close_view(SITE_VIEW);
    }
    // The flags are cleared even when there was no view to close.
    window_state::set_site_loaded(shell, false);
    window_state::set_site_confirmed(shell, false);
}

void reload_site(host::Views& views, Shell& shell) {
    if (!views.has_view(SITE_VIEW)) {
        return;
    }
    auto workspace_url = app_state(shell).workspace_url();
    // A missing URL, or one that does not parse, leaves the view alone.
    if (!workspace_url || !url::parse(*workspace_url)) {
        return;
    }
    (void)views.navigate_view(SITE_VIEW, *workspace_url);
}

void reload_site_if_not_loaded(host::Views& views, Shell& shell) {
    if (!window_state::site_loaded(shell)) {
        reload_site(views, shell);
    }
}

void reload_site_if_off_workspace(host::Views& views, Shell& shell) {
    // Nothing happens while a workspace page is loaded or when there is no view; a failed last
    // load is retried outright.
    if (window_state::site_loaded(shell) || !views.has_view(SITE_VIEW)) {
        return;
    }
    if (window_state::site_load_failed(shell)) {
        reload_site(views, shell);
        return;
    }
    auto workspace_url = app_state(shell).workspace_url();
    auto shown = views.view_url(SITE_VIEW);
    if (!workspace_url || !shown) {
        return;
    }
    auto workspace = url::parse(*workspace_url);
    auto page = url::parse(*shown);
    // The view navigates when the workspace URL parses and the shown page either fails to parse or
    // has another origin. A workspace URL that does not parse changes nothing.
    if (workspace && !(page && host::same_origin(*page, *workspace))) {
        (void)views.navigate_view(SITE_VIEW, *workspace_url);
    }
}

Result<void> navigate_workspace(const MainWindowHost& host, Shell& shell, std::string_view path, ForceFull force_full) {
    auto workspace_url = app_state(shell).workspace_url();
    if (!workspace_url) {
        return make_error("no workspace configured");
    }
    std::string target_text = *workspace_url + std::string(path);
    auto target = url::parse(target_text);
    if (!target) {
        return make_error("bad navigation target: invalid URL");
    }
    if (auto site = ensure_site_view(host, shell); !site) {
        return site;
    }
    // An in-page route is used only when it is not forced, a page has loaded, the origins match
    // and no open note would be dropped. The path is sent as a JSON string, and show_workspace
    // also focuses the window.
    if (force_full == ForceFull::No && window_state::site_loaded(shell)) {
        if (auto current_text = host.views.view_url(SITE_VIEW)) {
            auto current = url::parse(*current_text);
            if (current && host::same_origin(*current, *target) && !leaves_open_note(*current, *target)) {
                host.pages.emit_to(SITE_VIEW, NAVIGATE_EVENT, json::write_lossy(json::Value(std::string(path))));
                return show_workspace(host, shell);
            }
        }
    }
    // A full load uses the parsed URL's href; the view is then shown and the window focused.
    if (auto navigated = host.views.navigate_view(SITE_VIEW, target->href()); !navigated) {
        return make_error("navigation failed: " + navigated.error());
    }
    if (auto shown = show_site_view(host, shell); !shown) {
        return shown;
    }
    focus_main_window(host.windows);
    return {};
}

bool leaves_open_note(const url::Url& current, const url::Url& target) {
    // For example, "/n?note=3" to "/n" gives true, while "/n?note=3" to "/m" gives false because
    // the paths differ.
    return current.pathname() == target.pathname() && has_note(current) && !has_note(target);
}

void emit_session_changed(host::EventSink& events, bool signed_in) {
    events.emit_to(SHELL_VIEW, SESSION_EVENT, json::write_lossy(nlohmann::json{{"signed_in", signed_in}}));
}

void on_main_window_event(host::MainLoop& loop, host::Windows& windows, Shell& shell, host::WindowEvent& event) {
    // Close requests are the only events handled.
    if (event.kind != host::WindowEventKind::CloseRequested) {
        return;
    }
    if (window_state::close_keeps_running(shell)) {
        // Setting prevent_close keeps the window alive; it is only hidden.
        event.prevent_close = true;
        (void)windows.hide_window(MAIN_WINDOW);
        return;
    }
    // Otherwise the user asked for the program to end: the hidden palette window would keep
    // it running with nothing on screen. A palette on screen goes as on any hide, keeping its
    // place; the loop ends once the window is gone, and the saves still waiting are written
    // after it.
    hide_palette_window(windows, shell);
    // quit is posted rather than called here, so it runs only after this handler has returned.
    loop.post([&loop] { loop.quit(0); });
}

}  // namespace kestrova
