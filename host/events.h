#pragma once

#include <string_view>

namespace kestrova::host {

// Named events sent from the native side to pages. Payloads travel as JSON text so that
// key order chosen by the sender survives. Callable from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit_to(std::string_view view_label, std::string_view event, std::string_view payload_json) = 0;
    virtual void emit_all(std::string_view event, std::string_view payload_json) = 0;
    // As emit_all; when `view_label` exists and its page does not listen to the event yet (it is
    // still loading), that view keeps the last such event and its page gets it when it listens.
    virtual void emit_all_held_for(std::string_view /*view_label*/, std::string_view event,
                                   std::string_view payload_json) {
        emit_all(event, payload_json);
    }
};

}  // namespace kestrova::host
