// The JSON forms of ShellConfig: reading (object and array forms, with the reader messages
// pages see) and writing (file form, compact form, in-memory object).

#include <array>
#include <utility>

#include "src/core/config.h"
#include "support/json/read.h"
#include "support/json/record.h"

namespace kestrova {
namespace {

using json::assign;
using json::describe;
using json::invalid_length;
using json::invalid_type;
using json::read_record;
namespace expected = json::expected;

// read_shell_config's switch treats a name's index here as its case number, so this order, the
// cases and ShellConfig's members must stay in step.
constexpr std::array<std::string_view, 13> SHELL_CONFIG_FIELDS = {
    "workspace_url",    "shortcut",        "launch_at_login", "close_keeps_running", "last_board",
    "last_list",        "favorite_boards", "starred_items",   "recent_items",        "usage_counts",
    "palette_position", "palette_size",    "theme_mode"};
// Each index here picks the same position in read_starred_item's targets array.
constexpr std::array<std::string_view, 7> STARRED_ITEM_FIELDS = {"kind", "id",     "title", "board",
                                                                 "icon", "parent", "crumb"};
// Index 0 is read as a 32-bit count and index 1 as a 64-bit timestamp.
constexpr std::array<std::string_view, 2> USAGE_ENTRY_FIELDS = {"count", "last_used"};

template <class J>
Result<StarredItem> read_starred_item(const J& value) {
    StarredItem item;
    // These pointers into the local item hold only for this call, and their order must follow
    // STARRED_ITEM_FIELDS.
    std::array<std::string*, 7> targets = {&item.kind, &item.id,     &item.title, &item.board,
                                           &item.icon, &item.parent, &item.crumb};
    auto read = read_record(value, STARRED_ITEM_FIELDS, "StarredItem", [&](std::size_t i, const J& field) {
        return assign(*targets[i], json::read_string(field));
    });
    // On failure the partly filled item is dropped and the reader's message is passed on
    // unchanged.
    if (!read) return read.failure();
    return item;
}

template <class J>
Result<UsageEntry> read_usage_entry(const J& value) {
    UsageEntry entry;
    auto read = read_record(value, USAGE_ENTRY_FIELDS, "UsageEntry", [&](std::size_t i, const J& field) {
        return i == 0 ? assign(entry.count, json::read_u32(field)) : assign(entry.last_used, json::read_u64(field));
    });
    // As with starred items, a failed read returns only the message and no entry.
    if (!read) return read.failure();
    return entry;
}

template <class J>
Result<std::vector<StarredItem>> read_starred_list(const J& value) {
    // Anything but an array fails as a wrong type, null included, because these fields are not
    // optional.
    if (!value.is_array()) return make_error(invalid_type(value, expected::Sequence));
    std::vector<StarredItem> items;
    items.reserve(value.size());
    for (const auto& element : value) {
        auto item = read_starred_item(element);
        // The first element that fails to read fails the whole list, so no partial list is ever
        // returned.
        if (!item) return item.failure();
        items.push_back(std::move(*item));
    }
    return items;
}

template <class J>
Result<std::map<std::string, UsageEntry>> read_usage_counts(const J& value) {
    if (!value.is_object()) return make_error(invalid_type(value, expected::Map));
    std::map<std::string, UsageEntry> counts;
    // A key given twice is no error: every entry must read, and the later one wins.
    for (auto it = value.begin(); it != value.end(); ++it) {
        // A key that holds_lone_surrogate flags is refused before its entry is read.
        if (json::holds_lone_surrogate(it.key())) return make_error(json::lone_surrogate_refusal());
        auto entry = read_usage_entry(it.value());
        if (!entry) return entry.failure();
        // insert_or_assign lets a later duplicate key replace the earlier entry instead of being
        // skipped.
        counts.insert_or_assign(it.key(), *entry);
    }
    return counts;
}

// null for none, otherwise an array of exactly two integers read by `read_element`.
template <class T, class J, class ReadElement>
Result<std::optional<std::pair<T, T>>> read_optional_pair(const J& value, ReadElement&& read_element) {
    using Pair = std::optional<std::pair<T, T>>;
    // null stands for no value, which is distinct from a read error.
    if (value.is_null()) return Pair{};
    if (!value.is_array()) return make_error(invalid_type(value, expected::TupleOfTwo));
    std::array<T, 2> parts{};
    for (std::size_t i = 0; i < 2; ++i) {
        // A short array reports the index it lacked. For [5], element 0 reads and then the check
        // fails with length 1.
        if (i >= value.size()) return make_error(invalid_length(i, expected::TupleOfTwo));
        auto part = read_element(value[i]);
        if (!part) return part.failure();
        parts[i] = *part;
    }
    // The length is checked only after both elements have read. So [1, "x", 3] reports the bad
    // element, while [1, 2, 3] reports length 3.
    if (value.size() > 2) return make_error(invalid_length(value.size(), expected::FewerElements));
    return Pair{std::pair<T, T>{parts[0], parts[1]}};
}

constexpr std::array<std::string_view, 3> THEME_MODE_NAMES = {"light", "dark", "system"};

Result<ThemeMode> theme_mode_from_name(std::string_view name) {
    // The match is exact and case-sensitive. The matching index is cast to ThemeMode, so the names
    // must keep the enumerators' order: Light, Dark, System.
    for (std::size_t i = 0; i < THEME_MODE_NAMES.size(); ++i)
        if (THEME_MODE_NAMES[i] == name) return static_cast<ThemeMode>(i);
    return make_error(json::unknown_variant(name, {THEME_MODE_NAMES.begin(), THEME_MODE_NAMES.end()}));
}

// A name as a string, or an object with exactly one member: a name whose value is null.
template <class J>
Result<ThemeMode> read_theme_mode(const J& value) {
    // "dark" and {"dark": null} both give Dark, while {"dark": 1} fails as not a unit variant.
    if (value.is_string()) return theme_mode_from_name(value.template get_ref<const std::string&>());
    if (value.is_object()) {
        // An empty object, or one with two or more names, is refused before any name is looked at.
        if (value.size() != 1) return make_error(json::invalid_value("map", "map with a single key"));
        auto it = value.begin();
        auto mode = theme_mode_from_name(it.key());
        // An unknown name is reported before the type of its value is checked.
        if (!mode) return mode;
        if (!it.value().is_null()) return make_error(invalid_type(it.value(), "unit variant"));
        return mode;
    }
    return make_error(invalid_type(value, "string or map"));
}

template <class J>
Result<ShellConfig> read_shell_config(const J& value) {
    ShellConfig config;
    auto read =
        read_record(value, SHELL_CONFIG_FIELDS, "ShellConfig", [&](std::size_t i, const J& field) -> Result<void> {
            switch (i) {
            case 0: return assign(config.workspace_url, json::read_optional_string(field));
            case 1: return assign(config.shortcut, json::read_string(field));
            case 2: return assign(config.launch_at_login, json::read_bool(field));
            case 3: return assign(config.close_keeps_running, json::read_bool(field));
            case 4: return assign(config.last_board, json::read_optional_string(field));
            case 5: return assign(config.last_list, json::read_optional_string(field));
            case 6: return assign(config.favorite_boards, json::read_string_list(field));
            case 7: return assign(config.starred_items, read_starred_list(field));
            case 8: return assign(config.recent_items, read_starred_list(field));
            case 9: return assign(config.usage_counts, read_usage_counts(field));
            // palette_position is reset before it is assigned, so null leaves no position even if
            // one was set earlier.
            case 10: {
                auto pair = read_optional_pair<std::int32_t>(field, [](const J& v) { return json::read_i32(v); });
                if (!pair) return pair.failure();
                config.palette_position.reset();
                if (*pair) config.palette_position = PalettePosition{(*pair)->first, (*pair)->second};
                return {};
            }
            case 11: {
                // Width and height are read as unsigned 32-bit values, so a negative size fails to
                // read.
                auto pair = read_optional_pair<std::uint32_t>(field, [](const J& v) { return json::read_u32(v); });
                if (!pair) return pair.failure();
                config.palette_size.reset();
                if (*pair) config.palette_size = PaletteSize{(*pair)->first, (*pair)->second};
                return {};
            }
            // Index 12, the last name, is theme_mode.
            default: return assign(config.theme_mode, read_theme_mode(field));
            }
        });
    // On failure the partly filled config is dropped and only the message is returned.
    if (!read) return read.failure();
    return config;
}

template <class J>
J optional_text(const std::optional<std::string>& text) {
    // An absent string is written as JSON null, which read_optional_string reads back as none.
    return text ? J(*text) : J(nullptr);
}

template <class J>
J starred_item_value(const StarredItem& item) {
    // Every field is written, empty strings included, so the seven names that read_starred_item
    // expects are all present.
    J out = J::object();
    out["kind"] = item.kind;
    out["id"] = item.id;
    out["title"] = item.title;
    out["board"] = item.board;
    out["icon"] = item.icon;
    out["parent"] = item.parent;
    out["crumb"] = item.crumb;
    return out;
}

template <class J>
J starred_list_value(const std::vector<StarredItem>& items) {
    // Starting from an explicit array means an empty list is written as [] rather than null, which
    // read_starred_list would refuse.
    J out = J::array();
    for (const auto& item : items) out.push_back(starred_item_value<J>(item));
    return out;
}

// Members are added in declaration order; for ordered_json that is the written order.
template <class J>
J shell_config_value(const ShellConfig& config) {
    J out = J::object();
    out["workspace_url"] = optional_text<J>(config.workspace_url);
    out["shortcut"] = config.shortcut;
    out["launch_at_login"] = config.launch_at_login;
    out["close_keeps_running"] = config.close_keeps_running;
    out["last_board"] = optional_text<J>(config.last_board);
    out["last_list"] = optional_text<J>(config.last_list);
    // Built as an explicit array so that no favourites are written as [] and not as null.
    J boards = J::array();
    for (const auto& board : config.favorite_boards) boards.push_back(board);
    out["favorite_boards"] = std::move(boards);
    out["starred_items"] = starred_list_value<J>(config.starred_items);
    out["recent_items"] = starred_list_value<J>(config.recent_items);
    // Built as an explicit object so that empty counts are written as {}, which read_usage_counts
    // accepts.
    J counts = J::object();
    for (const auto& [key, entry] : config.usage_counts) {
        J value = J::object();
        value["count"] = entry.count;
        value["last_used"] = entry.last_used;
        // The std::map is walked in key order, so the ordered form lists counts by key bytes.
        counts[key] = std::move(value);
    }
    out["usage_counts"] = std::move(counts);
    // The two-element array here is the shape read_optional_pair expects back; an unset position
    // is written as null.
    out["palette_position"] =
        config.palette_position ? J::array({config.palette_position->x, config.palette_position->y}) : J(nullptr);
    out["palette_size"] =
        config.palette_size ? J::array({config.palette_size->width, config.palette_size->height}) : J(nullptr);
    // The name form written here is the string shape that read_theme_mode accepts.
    out["theme_mode"] = theme_mode_name(config.theme_mode);
    return out;
}

}  // namespace

Result<ShellConfig> read_shell_config_json(std::string_view text) {
    // A parse failure is returned as it is, with no settings prefix added.
    auto document = json::parse_document(text);
    if (!document) return document.failure();
    return read_shell_config(*document);
}

// Both overloads share one template, so the plain and ordered values obey identical reading rules.
Result<ShellConfig> shell_config_from_value(const json::Value& value) { return read_shell_config(value); }
Result<ShellConfig> shell_config_from_value(const json::OrderedValue& value) { return read_shell_config(value); }

json::Value shell_config_to_value(const ShellConfig& config) { return shell_config_value<json::Value>(config); }

json::OrderedValue shell_config_to_ordered_value(const ShellConfig& config) {
    return shell_config_value<json::OrderedValue>(config);
}

Result<std::string> write_shell_config_json(const ShellConfig& config) {
    // Building the ordered value keeps the members in declaration order in the compact text.
    return json::write(shell_config_value<json::OrderedValue>(config), json::Layout::Compact);
}

Result<std::string> write_shell_config_file(const ShellConfig& config) {
    // This is the same ordered value as the compact form, only laid out for the file.
    return json::write(shell_config_value<json::OrderedValue>(config), json::Layout::File);
}

// The enumerator's value indexes THEME_MODE_NAMES directly, so it relies on the same order that
// theme_mode_from_name relies on.
std::string_view theme_mode_name(ThemeMode mode) { return THEME_MODE_NAMES[static_cast<std::size_t>(mode)]; }

}  // namespace kestrova
