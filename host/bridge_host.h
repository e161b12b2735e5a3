#pragma once

// What both backends share: the permission check in front of the command handler, the
// per-view bridge keys, the host operations pages may call, and event routing. A backend
// derives from it, reports page messages and document changes, and delivers scripts.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/acl.h"
#include "host/host.h"
#include "host/window_ops.h"

namespace kestrova::host {

// Any thread. The string a page's pending call is answered with: "1" and the result JSON, or
// "0" and the error text. The page's engine turns a text with invalid UTF-8 into an empty
// string, which would lose the outcome as well as the text, so such bytes become U+FFFD.
std::string page_reply_text(const InvokeOutcome& outcome);

// The most paths one drop hands a page: a drop of thousands would hold up the page for minutes.
inline constexpr std::size_t DROP_MAX_PATHS = 100;

// Any thread. The payload of DROP_EVENT: {"paths": [...]}, plus {"left_out": n} when paths were
// left out. A path that is not UTF-8 cannot reach a page intact (nor be written as JSON), so it
// is left out, and so is every one after the first DROP_MAX_PATHS.
std::string drop_event_payload(const std::vector<std::string>& paths);

// The largest message a page of another origin (the workspace page) may post: its calls carry
// a few KiB. A larger one is refused before it is read.
inline constexpr std::size_t REMOTE_PAGE_MESSAGE_MAX_BYTES = 64 * 1024;
// The largest message a local page may post: its largest call carries a file of up to 50 MiB
// as base64 (about 66.7 MiB) with a little around it.
inline constexpr std::size_t LOCAL_PAGE_MESSAGE_MAX_BYTES = 68 * 1024 * 1024;
// The refusal of a message above its page's limit.
inline constexpr std::string_view MESSAGE_TOO_LARGE = "message too large";

class BridgeHost : public Host {
public:
    // Main thread.
    void set_invoke_handler(InvokeHandler handler) override;
    // Any thread.
    Result<void> grant_permissions(std::string_view view_label, std::string_view origin,
                                   const std::vector<std::string>& permissions,
                                   std::string_view identifier = {}) override;
    // Any thread. Reaches only views whose current page listens to the event.
    void emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) override;
    void emit_all(std::string_view event, std::string_view payload_json) override;
    void emit_all_held_for(std::string_view view_label, std::string_view event, std::string_view payload_json) override;
    // Main thread.
    void listen_page_event(std::string event, PageEventListener listener) override;
    // Main thread. The most a message from the view's current page may hold, in UTF-8 bytes.
    std::size_t page_message_limit(std::string_view view_label) const;

protected:
    explicit BridgeHost(Acl acl);

    // Any thread. A new view gets a fresh random key, which goes into its bridge script.
    std::string register_view_bridge(std::string_view view_label, std::string_view window_label);
    void forget_view_bridge(std::string_view view_label);
    // Any thread. A new document started in the view: its listeners are gone.
    void reset_view_listeners(std::string_view view_label);
    // Main thread. One message a page of `view_label` posted to the bridge handler.
    void handle_page_message(std::string_view view_label, std::string_view message, const Responder& responder);

    // Main thread. The URL of the document the view shows now, which decides what its page
    // may call. Unlike view_url, never the target of a load that has not committed yet.
    virtual Result<std::string> committed_url(std::string_view view_label) const { return view_url(view_label); }
    // Any thread. Runs `script` in the view's current document.
    virtual void deliver_script(std::string_view view_label, std::string script) = 0;
    // Main thread. A window operation a page was let through for, on the page's own window.
    virtual Result<nlohmann::json> run_window_op(std::string_view window_label, const WindowOp& op,
                                                 const nlohmann::json& args) = 0;

private:
    struct ViewBridge {
        std::string key;
        std::string window;
        std::map<std::string, int, std::less<>> listens;
        // Events kept for the view's page until it listens; they outlive a document change.
        std::map<std::string, std::string, std::less<>> held;
    };
    struct Delivery {
        std::string view;
        std::string script;
    };

    void handle_host_op(const std::string& view_label, const std::string& window_label, const std::string& op,
                        const nlohmann::json& args, const Responder& responder);
    void emit_from_page(const std::string& source_view, const std::optional<std::string>& target,
                        const std::string& event, const std::string& payload_json);
    std::vector<Delivery> deliveries(const std::optional<std::string_view>& target, std::string_view event,
                                     std::string_view payload_json, std::string_view source_json);

    InvokeHandler m_invoke_handler;
    std::multimap<std::string, PageEventListener, std::less<>> m_page_listeners;

    mutable std::mutex m_acl_mutex;
    Acl m_acl;

    mutable std::mutex m_views_mutex;
    std::map<std::string, ViewBridge, std::less<>> m_views;
};

}  // namespace kestrova::host
