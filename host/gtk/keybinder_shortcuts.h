#pragma once

// The global-shortcut service on X11 through keybinder: each shortcut becomes a key grab on
// the root window. A key held down repeats its press; only the first press of a hold is
// reported, and its release is reported too. A Wayland display cannot grab keys this way, so there every registration
// fails with a reason; the program then has to run through XWayland (GDK_BACKEND=x11).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/global_shortcut.h"

namespace kestrova::host::gtk {

// The accelerator keybinder is given: "<Control><Alt>k", "<Alt>space".
std::string keybinder_accelerator(const Shortcut& shortcut);

class KeybinderShortcuts final : public GlobalShortcuts {
public:
    // Main thread, after GTK is initialised.
    KeybinderShortcuts();
    ~KeybinderShortcuts() override;
    KeybinderShortcuts(const KeybinderShortcuts&) = delete;
    KeybinderShortcuts& operator=(const KeybinderShortcuts&) = delete;

    void set_handler(ShortcutHandler handler) override;
    Result<void> register_shortcut(const Shortcut& shortcut) override;
    Result<void> unregister_all() override;

private:
    struct RootFilter;
    static void on_key(const char* accelerator, void* data);

    bool m_supported = false;
    // The shortcut pressed and not yet released: further presses are the key repeating.
    std::optional<Shortcut> m_held;
    ShortcutHandler m_handler;
    // Accelerator and shortcut of each grab this service holds.
    std::vector<std::pair<std::string, Shortcut>> m_bound;
};

}  // namespace kestrova::host::gtk
