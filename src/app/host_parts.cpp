/*
 * Builds each part of the host on demand from the whole host and the shell, keeping nothing
 * between calls. The palette, link and dispatcher parts all start from the main window part and
 * add the services or dialogs they need.
 */
#include "src/app/host_parts.h"

#include <utility>

namespace kestrova {

MainWindowHost main_window_host(host::Host& app, Shell& shell) {
    const host::Services& services = app.services();
    host::Host* whole = &app;
    Shell* state = &shell;
    // The link callback keeps raw pointers to the host and shell, so both must outlive the
    // returned part. Each link it receives builds a fresh link part at that moment.
    return MainWindowHost{
        app, app, app, app, *services.shortcuts, SiteExits{*services.opener, [whole, state](std::string link) {
                                                               dispatch_deep_link(link_host(*whole, *state), *state,
                                                                                  std::move(link));
                                                           }}};
}

PaletteHost palette_host(host::Host& app, Shell& shell) {
    return palette_host(main_window_host(app, shell), app.services());
}

LinkHost link_host(host::Host& app, Shell& shell) {
    return LinkHost{palette_host(app, shell), *app.services().dialogs};
}

DispatcherHost dispatcher_host(host::Host& app, Shell& shell) {
    return DispatcherHost{main_window_host(app, shell), app.services()};
}

}  // namespace kestrova
