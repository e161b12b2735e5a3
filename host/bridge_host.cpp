/*
 * Checks each message a page posts against its view's random key and against the ACL for the
 * view's committed URL. Host operations (listen, emit, page and window ops) go to handle_host_op,
 * and every other command goes to the invoke handler. Per-view state (key, window, listen counts,
 * held events) lives in m_views under m_views_mutex, and the ACL has its own mutex. Native and
 * page events both become scripts through deliveries(), which runs under the views lock, and
 * deliver_script runs after that lock is released.
 */
#include "host/bridge_host.h"

#include <array>
#include <cstdio>
#include <random>

#include "host/ipc_client.h"
#include "host/origin.h"
#include "host/page_ops.h"
#include "host/window_ops.h"
#include "support/json/json.h"
#include "support/text/utf8.h"

namespace kestrova::host {

namespace {

// Joins four words from std::random_device, each printed as at least eight zero-padded hex digits,
// so a 32-bit unsigned gives a 32-character key.
std::string random_key() {
    std::random_device device;
    std::array<unsigned, 4> words{};
    for (auto& word : words) {
        word = device();
    }
    std::string key;
    for (auto word : words) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", word);
        key += part;
    }
    return key;
}

// Source field of an event a page emits, as JSON: view "main" gives {"view":"main"}.
std::string source_of_page(std::string_view view_label) {
    return nlohmann::json{{"view", std::string(view_label)}}.dump();
}

// Already quoted, so it goes into a delivery script as JSON text just like source_of_page's
// output.
constexpr std::string_view NATIVE_SOURCE = "\"native\"";

// Reads a string argument of a host operation; nothing when absent or not a string.
std::optional<std::string> string_member(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) {
        return std::nullopt;
    }
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

// A result "{}" becomes "1{}" and an error "denied" becomes "0denied"; the first character tells
// the page which of the two it got.
std::string page_reply_text(const InvokeOutcome& outcome) {
    return outcome ? "1" + text::to_valid_utf8(*outcome) : "0" + text::to_valid_utf8(outcome.error());
}

// The loop looks at every path but keeps one only while fewer than DROP_MAX_PATHS are kept, so 150
// valid paths give 100 listed and left_out 50; invalid ones are counted in left_out too.
std::string drop_event_payload(const std::vector<std::string>& paths) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& path : paths) {
        if (list.size() < DROP_MAX_PATHS && text::is_valid_utf8(path)) {
            list.push_back(path);
        }
    }
    nlohmann::json payload{{"paths", list}};
    if (list.size() < paths.size()) {
        payload["left_out"] = paths.size() - list.size();
    }
    return payload.dump();
}

BridgeHost::BridgeHost(Acl acl) : m_acl(std::move(acl)) {}

void BridgeHost::set_invoke_handler(InvokeHandler handler) { m_invoke_handler = std::move(handler); }

Result<void> BridgeHost::grant_permissions(std::string_view view_label, std::string_view origin,
                                           const std::vector<std::string>& permissions, std::string_view identifier) {
    PermissionSet set;
    set.identifier =
        identifier.empty() ? "granted:" + std::string(view_label) + ":" + std::string(origin) : std::string(identifier);
    set.views = {std::string(view_label)};
    set.local = false;
    set.remote_origin = std::string(origin);
    set.permissions = permissions;
    std::lock_guard lock(m_acl_mutex);
    return m_acl.add(set);
}

// insert_or_assign replaces an earlier registration for the label, so the old key stops matching
// and its listen counts and held events are cleared.
std::string BridgeHost::register_view_bridge(std::string_view view_label, std::string_view window_label) {
    auto key = random_key();
    std::lock_guard lock(m_views_mutex);
    m_views.insert_or_assign(std::string(view_label), ViewBridge{key, std::string(window_label), {}, {}});
    return key;
}

void BridgeHost::forget_view_bridge(std::string_view view_label) {
    std::lock_guard lock(m_views_mutex);
    if (auto it = m_views.find(view_label); it != m_views.end()) {
        m_views.erase(it);
    }
}

// Only listen counts go; held events stay for the next document's page to pick up.
void BridgeHost::reset_view_listeners(std::string_view view_label) {
    std::lock_guard lock(m_views_mutex);
    if (auto it = m_views.find(view_label); it != m_views.end()) {
        it->second.listens.clear();
    }
}

// A view with no committed URL gets the smaller, remote limit.
std::size_t BridgeHost::page_message_limit(std::string_view view_label) const {
    auto page_url = committed_url(view_label);
    return page_url && is_local_page(*page_url) ? LOCAL_PAGE_MESSAGE_MAX_BYTES : REMOTE_PAGE_MESSAGE_MAX_BYTES;
}

void BridgeHost::handle_page_message(std::string_view view_label, std::string_view message,
                                     const Responder& responder) {
    // Refused unread: parsing a page's flood of large messages would hold up everything else.
    if (message.size() > page_message_limit(view_label)) {
        responder.reject(std::string(MESSAGE_TOO_LARGE));
        return;
    }
    // A message that fails to parse leaves `parsed` null, so the command stays empty and the key
    // cannot match; it is refused below like any other.
    auto read = kestrova::json::parse(message);
    nlohmann::json parsed = read ? std::move(*read) : nlohmann::json();
    std::string command;
    if (parsed.is_object() && parsed.contains("c") && parsed["c"].is_string()) {
        command = parsed["c"].get<std::string>();
    }
    // The window label is copied out under the lock so that the ACL check and the handlers run
    // without holding m_views_mutex.
    std::string window;
    bool key_matches = false;
    {
        std::lock_guard lock(m_views_mutex);
        auto it = m_views.find(view_label);
        if (it != m_views.end()) {
            window = it->second.window;
            // Only the view's own top-frame script knows the key; a frame without it is refused.
            key_matches = parsed.is_object() && parsed.contains("k") && parsed["k"].is_string() &&
                          parsed["k"].get<std::string>() == it->second.key;
        }
    }
    // An unknown view, a missing or wrong key, or an empty command all get the same refusal as a
    // command the ACL denies.
    if (!key_matches || command.empty()) {
        responder.reject(acl_refusal(command));
        return;
    }
    // The ACL is asked with the committed URL; when there is none, `allowed` stays false and the
    // message is refused.
    auto page_url = committed_url(view_label);
    bool allowed = false;
    if (page_url) {
        std::lock_guard lock(m_acl_mutex);
        allowed = m_acl.allows(view_label, *page_url, command);
    }
    if (!allowed) {
        responder.reject(acl_refusal(command));
        return;
    }
    // A missing "a" becomes an empty object; any other value is passed on as it is. Bytes mode is
    // on only for a boolean true in "b".
    nlohmann::json args = parsed.contains("a") ? parsed["a"] : nlohmann::json::object();
    const bool bytes = parsed.contains("b") && parsed["b"].is_boolean() && parsed["b"].get<bool>();
    if (command.substr(0, host_op::PREFIX.size()) == host_op::PREFIX) {
        handle_host_op(std::string(view_label), window, command, args, responder);
        return;
    }
    if (!m_invoke_handler) {
        responder.reject(not_found_refusal(command));
        return;
    }
    // The calling view's origin is empty when tuple_origin gives none for the URL.
    InvokeRequest request{command, std::move(args), bytes,
                          CallingView{std::string(view_label), window, tuple_origin(*page_url).value_or("")}};
    // A handler that returns false does not know the command, which is answered as not found.
    if (!m_invoke_handler(std::move(request), responder)) {
        responder.reject(not_found_refusal(command));
    }
}

void BridgeHost::handle_host_op(const std::string& view_label, const std::string& window_label, const std::string& op,
                                const nlohmann::json& args, const Responder& responder) {
    auto event = string_member(args, "event");
    if (op == host_op::LISTEN || op == host_op::UNLISTEN) {
        if (!event) {
            responder.reject(invalid_args_refusal("event", op, "expected a string"));
            return;
        }
        std::string held_script;
        {
            std::lock_guard lock(m_views_mutex);
            if (auto it = m_views.find(view_label); it != m_views.end()) {
                // operator[] starts a new event at 0, so two LISTENs and one UNLISTEN leave 1. An
                // UNLISTEN without an earlier LISTEN makes -1, and the entry is erased at once.
                auto& count = it->second.listens[*event];
                count += op == host_op::LISTEN ? 1 : -1;
                if (count <= 0) {
                    it->second.listens.erase(*event);
                }
                // A held event is turned into a script on the first LISTEN and erased, so the page
                // gets it once.
                if (op == host_op::LISTEN) {
                    if (auto held = it->second.held.find(*event); held != it->second.held.end()) {
                        held_script = event_delivery_script(it->second.key, *event, held->second, NATIVE_SOURCE);
                        it->second.held.erase(held);
                    }
                }
            }
        }
        // The LISTEN call is answered before the held event is delivered, and the script runs
        // after the views lock is released.
        responder.resolve("null");
        if (!held_script.empty()) {
            deliver_script(view_label, std::move(held_script));
        }
        return;
    }
    if (op == host_op::EMIT || op == host_op::EMIT_TO) {
        if (!event) {
            responder.reject(invalid_args_refusal("event", op, "expected a string"));
            return;
        }
        std::optional<std::string> target;
        if (op == host_op::EMIT_TO) {
            target = string_member(args, "target");
            if (!target) {
                responder.reject(invalid_args_refusal("target", op, "expected a string"));
                return;
            }
        }
        // A missing payload is sent as JSON null.
        auto payload = args.is_object() && args.contains("payload") ? args["payload"].dump() : std::string("null");
        emit_from_page(view_label, target, *event, payload);
        responder.resolve("null");
        return;
    }
    // Host page operations are looked up first, then window operations; a name neither table knows
    // is not found.
    if (const PageOp* page_op = find_page_op(op)) {
        auto answer = page_op->run(*this, view_label, args);
        answer ? responder.resolve_json(*answer) : responder.reject(answer.error());
        return;
    }
    // Window operations act on the calling view's own window.
    if (const WindowOp* window_op = find_window_op(op)) {
        auto answer = run_window_op(window_label, *window_op, args);
        answer ? responder.resolve_json(*answer) : responder.reject(answer.error());
        return;
    }
    responder.reject(not_found_refusal(op));
}

void BridgeHost::emit_from_page(const std::string& source_view, const std::optional<std::string>& target,
                                const std::string& event, const std::string& payload_json) {
    auto source = source_of_page(source_view);
    auto planned =
        deliveries(target ? std::optional<std::string_view>(*target) : std::nullopt, event, payload_json, source);
    for (auto& delivery : planned) {
        // A page may not speak for the shell: the shell's own event names reach the local
        // pages only when the native side sends them.
        if (is_shell_event_name(event)) {
            // A view whose committed URL is unknown is skipped as well, along with local pages.
            auto url = committed_url(delivery.view);
            if (!url || is_local_page(*url)) {
                continue;
            }
        }
        deliver_script(delivery.view, std::move(delivery.script));
    }
    // Native listeners hear every page-emitted event with its raw payload, whether or not any view
    // listened and whatever the shell-name rule skipped.
    EventSource from{EventSource::Kind::Page, source_view};
    auto [first, last] = m_page_listeners.equal_range(event);
    for (auto it = first; it != last; ++it) {
        it->second(from, payload_json);
    }
}

// Builds the scripts under the views lock; callers deliver them afterwards. Only views that count
// at least one listener for the event are included, and with `target` set only that view; an empty
// script is dropped.
std::vector<BridgeHost::Delivery> BridgeHost::deliveries(const std::optional<std::string_view>& target,
                                                         std::string_view event, std::string_view payload_json,
                                                         std::string_view source_json) {
    std::vector<Delivery> out;
    std::lock_guard lock(m_views_mutex);
    for (const auto& [label, bridge] : m_views) {
        if (target && label != *target) {
            continue;
        }
        if (!bridge.listens.contains(event)) {
            continue;
        }
        auto script = event_delivery_script(bridge.key, event, payload_json, source_json);
        if (!script.empty()) {
            out.push_back({label, std::move(script)});
        }
    }
    return out;
}

// Native events carry the "native" source.
void BridgeHost::emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) {
    for (auto& delivery : deliveries(view_label, event, payload_json, NATIVE_SOURCE)) {
        deliver_script(delivery.view, std::move(delivery.script));
    }
}

void BridgeHost::emit_all(std::string_view event, std::string_view payload_json) {
    for (auto& delivery : deliveries(std::nullopt, event, payload_json, NATIVE_SOURCE)) {
        deliver_script(delivery.view, std::move(delivery.script));
    }
}

// The payload is kept only when the view exists and its page does not listen yet; a later call for
// the same event replaces it. The event is then sent to every listening view either way, so a view
// that already listens gets it straight away.
void BridgeHost::emit_all_held_for(std::string_view view_label, std::string_view event, std::string_view payload_json) {
    {
        std::lock_guard lock(m_views_mutex);
        if (auto it = m_views.find(view_label); it != m_views.end() && !it->second.listens.contains(event)) {
            it->second.held.insert_or_assign(std::string(event), std::string(payload_json));
        }
    }
    emit_all(event, payload_json);
}

// A multimap, so several listeners may wait on one event name, each called in turn.
void BridgeHost::listen_page_event(std::string event, PageEventListener listener) {
    m_page_listeners.emplace(std::move(event), std::move(listener));
}

}  // namespace kestrova::host
