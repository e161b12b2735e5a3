#pragma once

// The global-shortcut service: key combinations that reach the program whichever window has
// the keyboard. Shortcut texts are modifier words and one key joined by "+" ("alt+space",
// "ctrl+shift+k", "f12"); the text is parsed here, the same way for every backend.

#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrova::host {

struct Shortcut {
    bool super = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    // The key's own name: "a" to "z", "0" to "9", "f1" to "f24", or a named key ("space",
    // "comma", "enter", …); see parse_shortcut.
    std::string key;

    bool operator==(const Shortcut&) const = default;
};

// Parts are split at "+", trimmed of ASCII white space and compared without regard to ASCII
// case. Modifier words: "cmd", "command", "super" and "meta" (the Super key), "ctrl" and
// "control", "alt" and "option", "shift"; a modifier may be named more than once. Exactly one
// part is a key: a letter, a digit, "f1" to "f24", "space", "comma", "period", "slash",
// "semicolon", "quote", "backslash", "minus", "equal", "backquote", "bracketleft",
// "bracketright", "enter" (or "return"), "tab", "escape" (or "esc"), "backspace", "delete"
// (or "del"), "insert", "home", "end", "pageup", "pagedown", "up", "down", "left", "right".
// Errors: "empty shortcut", "empty part", "unknown key '{part}'", "no key",
// "more than one key".
Result<Shortcut> parse_shortcut(std::string_view text);

// Modifiers in the order super, ctrl, alt, shift, then the key: "ctrl+alt+k".
std::string shortcut_text(const Shortcut& shortcut);

enum class ShortcutState { Pressed, Released };
// Main thread.
using ShortcutHandler = std::function<void(const Shortcut& shortcut, ShortcutState state)>;

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    // Main thread. The one handler of every registered shortcut; replaces the previous one.
    virtual void set_handler(ShortcutHandler handler) = 0;
    // Main thread. Fails with a readable reason when the desktop refuses the combination
    // (another program holds it, no key of the keyboard makes it, or the session has no way
    // to grab keys); nothing is registered then.
    virtual Result<void> register_shortcut(const Shortcut& shortcut) = 0;
    // Main thread. Every shortcut this program registered.
    virtual Result<void> unregister_all() = 0;
};

}  // namespace kestrova::host
