/*
 * Holds the one table of window operations a page may call. Each entry pairs a name and how it is
 * granted with a handler that runs it on a NativeWindow and turns the outcome into a JSON answer
 * or an error. find_window_op strips WINDOW_OP_PREFIX from a page command and scans the table by
 * name, and window_ops hands out the same entries, so grants and dispatch read one list. Handlers
 * that change the window answer JSON null through done(), and queries answer their value. set_size
 * and set_position read and range-check their integer arguments first and refuse before touching
 * the window.
 */
#include "host/window_ops.h"

#include <array>
#include <limits>
#include <utility>

#include "host/acl.h"

namespace kestrova::host {

namespace {

using nlohmann::json;

// The success answer of every operation that changes the window rather than reading it: JSON null.
Result<json> done() { return json(nullptr); }

// A whole number argument within the range of T.
template <typename T>
Result<T> number_arg(const json& args, const char* key, std::string_view command) {
    // A non-object args (an array, null) is refused the same way as an object that lacks the key.
    if (!args.is_object() || !args.contains(key)) {
        return make_error(invalid_args_refusal(key, command, "missing required key " + std::string(key)));
    }
    const json& value = args[key];
    // Only JSON integers pass; a float is refused even when it is whole, such as 800.0 for a
    // width.
    if (!value.is_number_integer()) {
        return make_error(invalid_args_refusal(key, command, "expected an integer"));
    }
    // Checks the range in the value's own signedness before converting, so the get<T>() below
    // never narrows a value that does not fit. Example for std::uint32_t: 4294967296 is over the
    // maximum of 4294967295 and -1 is under the minimum of 0, so both are out of range; for
    // std::int32_t, -1 fits and 3000000000 does not.
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                          : value.get<std::int64_t>() >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                                value.get<std::int64_t>() <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
    if (!fits) {
        return make_error(invalid_args_refusal(key, command, "out of range"));
    }
    return value.get<T>();
}

// Two whole number arguments, read in order.
template <typename T>
Result<std::pair<T, T>> number_pair(const json& args, const char* first, const char* second, std::string_view op) {
    // Error texts name the full page command, such as "host:window|set_size".
    const std::string command = std::string(WINDOW_OP_PREFIX) + std::string(op);
    auto a = number_arg<T>(args, first, command);
    if (!a) {
        return a.failure();
    }
    // The second key is read only after the first passes, so a page that omits both hears only
    // about the first ("width" or "x").
    auto b = number_arg<T>(args, second, command);
    if (!b) {
        return b.failure();
    }
    return std::pair<T, T>{*a, *b};
}

json monitor_json(const MonitorInfo& monitor) {
    // Uses the same key names and nesting as the inner_size and outer_position answers, so a page
    // reads sizes and positions in one shape.
    return json{{"name", monitor.name},
                {"position", {{"x", monitor.position.x}, {"y", monitor.position.y}}},
                {"scale_factor", monitor.scale_factor},
                {"size", {{"height", monitor.size.height}, {"width", monitor.size.width}}}};
}

json monitor_json(const std::optional<MonitorInfo>& monitor) {
    // A monitor the window cannot name answers JSON null rather than an error.
    return monitor ? monitor_json(*monitor) : json(nullptr);
}

// 22 entries: 13 in the default set and 9 granted one by one. Lookup matches by name, so their
// order only groups them.
const std::array<WindowOp, 22> WINDOW_OPS = {{
    // Read-only queries and the maximise toggle, with the default set.
    {"is_visible", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> { return json(w.visible()); }},
    {"is_focused", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> { return json(w.focused()); }},
    {"inner_size", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> {
         // Physical pixels, not the logical size the window was made with.
         const auto size = w.inner_size();
         return json{{"height", size.height}, {"width", size.width}};
     }},
    {"outer_position", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> {
         const auto position = w.outer_position();
         return json{{"x", position.x}, {"y", position.y}};
     }},
    {"scale_factor", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> { return json(w.scale_factor()); }},
    {"is_minimized", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> { return json(w.minimized()); }},
    {"is_maximized", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> { return json(w.maximized()); }},
    {"title", WindowOp::Grant::Default, [](NativeWindow& w, Theme, const json&) -> Result<json> { return json(w.title()); }},
    {"current_monitor", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> { return monitor_json(w.current_monitor()); }},
    {"primary_monitor", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> { return monitor_json(w.primary_monitor()); }},
    {"available_monitors", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) -> Result<json> {
         // Starting from an empty array makes a report of no monitors answer [] rather than null.
         json list = json::array();
         for (const auto& monitor : w.monitors()) {
             list.push_back(monitor_json(monitor));
         }
         return list;
     }},
    // The one change in the default set.
    {"toggle_maximize", WindowOp::Grant::Default,
     [](NativeWindow& w, Theme, const json&) { return w.toggle_maximize(), done(); }},
    {"theme", WindowOp::Grant::Default,
     [](NativeWindow&, Theme theme, const json&) -> Result<json> {
         // The theme comes from the caller, so this entry never reads its window.
         return json(theme == Theme::Dark ? "dark" : "light");
     }},
    // Operations granted one by one.
    {"show", WindowOp::Grant::Own, [](NativeWindow& w, Theme, const json&) { return w.show(), done(); }},
    {"hide", WindowOp::Grant::Own, [](NativeWindow& w, Theme, const json&) { return w.hide(), done(); }},
    {"center", WindowOp::Grant::Own,
     [](NativeWindow& w, Theme, const json&) -> Result<json> {
         // A failure passes its error through unchanged as the page's rejection; start_dragging
         // below does the same.
         if (auto centred = w.centre(); !centred) {
             return centred.failure();
         }
         return done();
     }},
    // As the title bar's button: the window's handler may keep it open.
    {"close", WindowOp::Grant::Own, [](NativeWindow& w, Theme, const json&) { return w.request_close(), done(); }},
    {"set_focus", WindowOp::Grant::Own, [](NativeWindow& w, Theme, const json&) { return w.focus(), done(); }},
    {"start_dragging", WindowOp::Grant::Own,
     [](NativeWindow& w, Theme, const json&) -> Result<json> {
         if (auto started = w.start_dragging(); !started) {
             return started.failure();
         }
         return done();
     }},
    {"minimize", WindowOp::Grant::Own, [](NativeWindow& w, Theme, const json&) { return w.minimize(), done(); }},
    {"set_size", WindowOp::Grant::Own,
     [](NativeWindow& w, Theme, const json& args) -> Result<json> {
         // Unsigned 32-bit, so a negative width or height is refused as out of range before the
         // window is touched. The values are physical pixels, given to set_inner_size as they are.
         auto size = number_pair<std::uint32_t>(args, "width", "height", "set_size");
         if (!size) {
             return size.failure();
         }
         w.set_inner_size({size->first, size->second});
         return done();
     }},
    {"set_position", WindowOp::Grant::Own,
     [](NativeWindow& w, Theme, const json& args) -> Result<json> {
         // Signed 32-bit, so negative coordinates such as x = -1920 pass.
         auto position = number_pair<std::int32_t>(args, "x", "y", "set_position");
         if (!position) {
             return position.failure();
         }
         w.set_outer_position({position->first, position->second});
         return done();
     }},
}};

}  // namespace

// A view over the static table, valid for the whole run of the program.
std::span<const WindowOp> window_ops() { return WINDOW_OPS; }

// The match is exact and case-sensitive, so "host:window|Show" finds nothing, and neither does the
// prefix alone. Example: "host:window|set_size" drops the 12-byte prefix and finds the "set_size"
// entry.
const WindowOp* find_window_op(std::string_view command) {
    // substr clamps the count to the command's length, so a command shorter than the prefix
    // compares unequal instead of throwing.
    if (command.substr(0, WINDOW_OP_PREFIX.size()) != WINDOW_OP_PREFIX) {
        return nullptr;
    }
    const auto name = command.substr(WINDOW_OP_PREFIX.size());
    for (const auto& op : WINDOW_OPS) {
        if (op.name == name) {
            return &op;
        }
    }
    return nullptr;
}

}  // namespace kestrova::host
