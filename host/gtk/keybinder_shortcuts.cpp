/*
 * Binds global shortcuts through keybinder on X11 and reports each one to a single handler, once
 * as pressed and once as released. Registering turns a Shortcut into a keybinder accelerator
 * string, checks that some key of the current keymap types it, and binds it. m_bound pairs each
 * accelerator with its Shortcut. Presses arrive through keybinder's callback and releases through
 * a GDK filter on the root window. m_held links the two, so that key repeat is dropped and a
 * release is reported only for the shortcut last pressed. Unbinding everything clears m_held.
 */
#include "host/gtk/keybinder_shortcuts.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <array>
#include <mutex>
#include <string_view>
#include <utility>

#include "host/gtk/owned.h"
#include "host/gtk/owned_toolkit.h"

namespace kestrova::host::gtk {

namespace {

struct KeysymName {
    std::string_view key;
    std::string_view keysym;
};

// Our key names that differ from the X keysym names.
constexpr std::array<KeysymName, 17> KEYSYM_NAMES = {{
    {"quote", "apostrophe"},
    {"backquote", "grave"},
    {"enter", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"space", "space"},
}};

// The table is tried first, so "pageup" gives "Page_Up". Any other name passes through unchanged,
// so "a" stays "a".
std::string keysym_name(std::string_view key) {
    for (const auto& name : KEYSYM_NAMES) {
        if (name.key == key) {
            return std::string(name.keysym);
        }
    }
    // Function keys are "F1" to "F24"; letters, digits and punctuation names are the same.
    if (key.size() >= 2 && key[0] == 'f' && key[1] >= '0' && key[1] <= '9') {
        // "f12" becomes "F12"; a lone "f" fails the size test and stays the letter f.
        return "F" + std::string(key.substr(1));
    }
    return std::string(key);
}

// keybinder may be set up once per process, and several hosts can live in one (tests).
void set_up_keybinder() {
    // The flag is process-wide, so every host after the first skips the init and the setting
    // below.
    static std::once_flag once;
    std::call_once(once, [] {
        keybinder_init();
        // The key is the key pressed, whatever symbol the modifiers would make of it.
        keybinder_set_use_cooked_accelerators(FALSE);
    });
}

}  // namespace

// Modifiers always come in the same order, so one Shortcut always gives one string, which
// register_shortcut compares against m_bound. For example, ctrl and shift with "pageup" give
// "<Control><Shift>Page_Up".
std::string keybinder_accelerator(const Shortcut& shortcut) {
    std::string accelerator;
    if (shortcut.super) accelerator += "<Super>";
    if (shortcut.ctrl) accelerator += "<Control>";
    if (shortcut.alt) accelerator += "<Alt>";
    if (shortcut.shift) accelerator += "<Shift>";
    return accelerator + keysym_name(shortcut.key);
}

// A grabbed key's release reaches the root window as the press did; keybinder passes on
// presses only.
struct KeybinderShortcuts::RootFilter {
    static GdkFilterReturn on_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
        auto* self = static_cast<KeybinderShortcuts*>(data);
        // Every event is passed on to GDK; only a KeyRelease while a shortcut is held is reported.
        // Any key's release counts.
        if (static_cast<XEvent*>(raw)->type != KeyRelease || !self->m_held) {
            return GDK_FILTER_CONTINUE;
        }
        // m_held is cleared before the handler runs, so anything the handler registers or presses
        // starts with nothing held.
        const Shortcut shortcut = *std::exchange(self->m_held, std::nullopt);
        // The copy keeps the call intact if the handler replaces itself through set_handler.
        if (const ShortcutHandler handler = self->m_handler) {
            handler(shortcut, ShortcutState::Released);
        }
        return GDK_FILTER_CONTINUE;
    }
};

KeybinderShortcuts::KeybinderShortcuts() {
    // When keybinder reports no support, there is no init and no filter, every registration fails,
    // and the destructor skips removing the filter.
    m_supported = keybinder_supported();
    if (m_supported) {
        set_up_keybinder();
        gdk_window_add_filter(gdk_get_default_root_window(), &RootFilter::on_event, this);
    }
}

// Unbinding first stops keybinder from calling into this object. The filter is then removed with
// the same function and data pointer it was added with.
KeybinderShortcuts::~KeybinderShortcuts() {
    (void)unregister_all();
    if (m_supported) {
        gdk_window_remove_filter(gdk_get_default_root_window(), &RootFilter::on_event, this);
    }
}

void KeybinderShortcuts::set_handler(ShortcutHandler handler) { m_handler = std::move(handler); }

Result<void> KeybinderShortcuts::register_shortcut(const Shortcut& shortcut) {
    if (!m_supported) {
        return make_error(
            "global shortcuts need an X11 display, and this session has none "
            "(on Wayland, start the program under XWayland with GDK_BACKEND=x11)");
    }
    const std::string accelerator = keybinder_accelerator(shortcut);
    const guint keyval = gdk_keyval_from_name(keysym_name(shortcut.key).c_str());
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // An unknown name gives VoidSymbol. A keysym that no key of the layout produces also fails
    // here, with a clearer error than the bind would give.
    const bool on_keyboard = keyval != GDK_KEY_VoidSymbol &&
                             gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                                               keyval, &keys, &count) &&
                             count > 0;
    // The array gdk returned is freed on both paths; it stays null when the keysym was unknown.
    const GUniquePtr<GdkKeymapKey> owned_keys(keys);
    if (!on_keyboard) {
        return make_error("no key of this keyboard types '" + shortcut.key + "'");
    }
    // Registering an accelerator that is already bound succeeds without binding it again, and the
    // first Shortcut stays in m_bound.
    for (const auto& bound : m_bound) {
        if (bound.first == accelerator) {
            return {};
        }
    }
    if (!keybinder_bind(accelerator.c_str(), &KeybinderShortcuts::on_key, this)) {
        return make_error(accelerator + " is already grabbed by another X client");
    }
    m_bound.emplace_back(accelerator, shortcut);
    return {};
}

Result<void> KeybinderShortcuts::unregister_all() {
    for (const auto& bound : m_bound) {
        keybinder_unbind(bound.first.c_str(), &KeybinderShortcuts::on_key);
    }
    m_bound.clear();
    // Without its grab, the held key's release goes elsewhere.
    m_held.reset();
    return {};
}

// The accelerator text is matched against m_bound. With no handler set, the press is dropped and
// m_held is left as it was.
void KeybinderShortcuts::on_key(const char* accelerator, void* data) {
    auto* self = static_cast<KeybinderShortcuts*>(data);
    for (const auto& bound : self->m_bound) {
        if (bound.first == accelerator && self->m_handler) {
            // Copies: the handler may change the registrations.
            const Shortcut shortcut = bound.second;
            const ShortcutHandler handler = self->m_handler;
            // The same shortcut again means autorepeat. A different one replaces m_held, so only
            // the last one pressed gets a release.
            if (self->m_held == shortcut) {
                return;  // the key repeating while held
            }
            self->m_held = shortcut;
            handler(shortcut, ShortcutState::Pressed);
            return;
        }
    }
}

}  // namespace kestrova::host::gtk
