#include "src/desktop/shortcut.h"

#include <cstdio>


namespace kestrova {

void on_capture_shortcut(host::Host&, const host::Shortcut&, host::ShortcutState) {
    // A press will toggle the palette window once it exists; until then it does nothing.
}

void register_capture_shortcut(host::Host& app, const std::string& shortcut) {
    auto parsed = host::parse_shortcut(shortcut);
    if (!parsed) {
        std::fprintf(stderr, "[kestrova] invalid capture shortcut '%s': %s\n", shortcut.c_str(), parsed.error().c_str());
        return;
    }
    if (auto registered = app.service<host::GlobalShortcuts>().register_shortcut(*parsed); !registered) {
        std::fprintf(stderr, "[kestrova] could not register capture shortcut '%s': %s\n", shortcut.c_str(),
                     registered.error().c_str());
    }
}

}  // namespace kestrova
