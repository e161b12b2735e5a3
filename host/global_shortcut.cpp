/*
 * Turns shortcut text into a Shortcut and back. parse_shortcut splits the text at '+', trims each
 * part and lowers its ASCII case, then tries the part as a modifier and otherwise as a key,
 * keeping at most one key. shortcut_text writes the modifiers in a fixed order and then the key,
 * so parsing and then printing gives one spelling: " Shift+CTRL + K" becomes "ctrl+shift+k".
 */
#include "host/global_shortcut.h"

#include <array>
#include <optional>
#include <utility>

namespace kestrova::host {

namespace {

struct Alias {
    std::string_view word;
    std::string_view key;
};

constexpr std::array<std::string_view, 22> NAMED_KEYS = {
    "space",  "comma",     "period",      "slash",        "semicolon", "quote",   "backslash", "minus",
    "equal",  "backquote", "bracketleft", "bracketright", "enter",     "tab",     "escape",    "backspace",
    "delete", "insert",    "home",        "end",          "pageup",    "pagedown"};
constexpr std::array<std::string_view, 4> ARROW_KEYS = {"up", "down", "left", "right"};
// Each alias maps to its canonical name, so "esc" parses with key "escape".
constexpr std::array<Alias, 3> KEY_ALIASES = {{{"return", "enter"}, {"esc", "escape"}, {"del", "delete"}}};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trims only ASCII white space and lowers only ASCII letters; other bytes, such as UTF-8, pass
// through unchanged.
std::string normalized_part(std::string_view part) {
    while (!part.empty() && is_ascii_space(part.front())) {
        part.remove_prefix(1);
    }
    while (!part.empty() && is_ascii_space(part.back())) {
        part.remove_suffix(1);
    }
    std::string out;
    for (char c : part) {
        out.push_back(ascii_lower(c));
    }
    return out;
}

// Sets the modifier a word names; false when it names none.
bool apply_modifier(std::string_view word, Shortcut& shortcut) {
    if (word == "cmd" || word == "command" || word == "super" || word == "meta") {
        shortcut.super = true;
    } else if (word == "ctrl" || word == "control") {
        shortcut.ctrl = true;
    } else if (word == "alt" || word == "option") {
        shortcut.alt = true;
    } else if (word == "shift") {
        shortcut.shift = true;
    } else {
        return false;
    }
    return true;
}

bool is_function_key(std::string_view word) {
    // Accepts "f1" to "f9", and "f10" to "f24" with two digits. The first digit must be 1 to 9, so
    // "f0" and "f05" fail, and "f25" fails because 25 > 24.
    if (word.size() < 2 || word.size() > 3 || word[0] != 'f' || word[1] < '1' || word[1] > '9') {
        return false;
    }
    if (word.size() == 2) {
        return true;
    }
    const int number = (word[1] - '0') * 10 + (word[2] - '0');
    return word[2] >= '0' && word[2] <= '9' && number <= 24;
}

std::optional<std::string> key_name(std::string_view word) {
    // Single letters and digits are their own names; the word is already lower case here.
    if (word.size() == 1 && ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= '0' && word[0] <= '9'))) {
        return std::string(word);
    }
    if (is_function_key(word)) {
        return std::string(word);
    }
    for (auto named : NAMED_KEYS) {
        if (word == named) {
            return std::string(word);
        }
    }
    for (auto arrow : ARROW_KEYS) {
        if (word == arrow) {
            return std::string(word);
        }
    }
    for (const auto& alias : KEY_ALIASES) {
        if (word == alias.word) {
            return std::string(alias.key);
        }
    }
    return std::nullopt;
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
    // The whole text is checked first so that blank input reports "empty shortcut" rather than
    // "empty part".
    if (normalized_part(text).empty()) {
        return make_error("empty shortcut");
    }
    Shortcut shortcut;
    bool has_key = false;
    std::size_t start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        const auto end = plus == std::string_view::npos ? text.size() : plus;
        const std::string word = normalized_part(text.substr(start, end - start));
        // An empty part comes from a leading, trailing or doubled '+', as in "ctrl++k", so '+'
        // itself can never be a key.
        if (word.empty()) {
            return make_error("empty part");
        }
        // A modifier word never counts as the key, and naming one again only sets the same flag.
        if (!apply_modifier(word, shortcut)) {
            auto key = key_name(word);
            if (!key) {
                return make_error("unknown key '" + word + "'");
            }
            // This runs after the name lookup, so an unknown second key reports "unknown key"
            // rather than "more than one key".
            if (has_key) {
                return make_error("more than one key");
            }
            shortcut.key = std::move(*key);
            has_key = true;
        }
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    if (!has_key) {
        return make_error("no key");
    }
    return shortcut;
}

std::string shortcut_text(const Shortcut& shortcut) {
    std::string text;
    // Only canonical words are written: aliases were mapped to canonical keys during parsing, and
    // these modifier words are ones that parse_shortcut accepts.
    for (auto [on, word] : {std::pair{shortcut.super, "super"}, std::pair{shortcut.ctrl, "ctrl"},
                            std::pair{shortcut.alt, "alt"}, std::pair{shortcut.shift, "shift"}}) {
        if (on) {
            text.append(word).append("+");
        }
    }
    return text + shortcut.key;
}

}  // namespace kestrova::host
