#include "host/gtk/bridge.h"

#include <thread>
#include <utility>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/main_loop.h"
#include "host/gtk/owned.h"
#include "host/gtk/owned_toolkit.h"
#include "host/gtk/signal.h"
#include "host/ipc_client.h"

namespace kestrova::host::gtk {

namespace {

// One page call waiting for its answer. It keeps WebKit's reply until the page's promise is
// settled; a call nobody answers leaves the promise pending, as a command that never returns
// would.
class PendingReply {
public:
    PendingReply(GObjectPtr<JSCContext> context, WebKitScriptMessageReply* reply)
        : m_context(std::move(context)), m_reply(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // The last copy of a responder may die on a worker; WebKit's objects are let go on the
    // main thread only.
    ~PendingReply() {
        post_to_main_loop([context = m_context.release(), reply = m_reply.release()] {
            // Taken back only to be let go, the reply first.
            const auto last_context = GObjectPtr<JSCContext>::adopt(context);
            const GUniquePtr<WebKitScriptMessageReply> last_reply(reply);
        });
    }

    // Main thread.
    void send(const InvokeOutcome& outcome) {
        // Given with its length, so that a NUL in an error text does not cut it short.
        const GUniquePtr<GBytes> bytes = bytes_from_string(page_reply_text(outcome));
        auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(m_context.get(), bytes.get()));
        webkit_script_message_reply_return_value(m_reply.get(), answer.get());
    }

private:
    GObjectPtr<JSCContext> m_context;
    GUniquePtr<WebKitScriptMessageReply> m_reply;
};

struct BridgeTarget {
    SharedHost* host;
    std::string label;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const auto& target = *static_cast<BridgeTarget*>(data);
    // A command may close this very view; keep nothing of it past this point.
    const std::string label = target.label;
    std::string message;
    // A text longer in UTF-16 units than the limit is longer in UTF-8 too: such a message is
    // refused without copying it out of the engine.
    if (jsc_value_is_string(value)) {
        auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
        if (length && jsc_value_is_number(length.get()) &&
            jsc_value_to_double(length.get()) > static_cast<double>(target.host->page_message_limit(label))) {
            auto context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(value));
            PendingReply(std::move(context), reply).send(InvokeOutcome(make_error(std::string(MESSAGE_TOO_LARGE))));
            return TRUE;
        }
    }
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        message = text.get() ? text.get() : "";
    }
    auto pending = std::make_shared<PendingReply>(GObjectPtr<JSCContext>::retain(jsc_value_get_context(value)), reply);
    // Needs nothing of the host, so an answer that comes after the host is gone is harmless.
    Responder responder([main_thread = std::this_thread::get_id(), pending](InvokeOutcome outcome) {
        if (std::this_thread::get_id() == main_thread) {
            pending->send(outcome);
        } else {
            post_to_main_loop([pending, outcome = std::move(outcome)] { pending->send(outcome); });
        }
    });
    target.host->report_page_message(label, message, responder);
    return TRUE;
}

}  // namespace

gulong connect_bridge(WebKitUserContentManager* content, SharedHost& host, const std::string& view_label) {
    const std::string handler_name(BRIDGE_HANDLER_NAME);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + handler_name;
    // The target lives as long as the connection.
    return connect_signal(content, signal.c_str(), &on_script_message,
                          std::make_unique<BridgeTarget>(BridgeTarget{&host, view_label}));
}

}  // namespace kestrova::host::gtk
