#include "host/ipc_client.h"

#include <nlohmann/json.hpp>

namespace kestrova::host {

namespace {

std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string ipc_client_script(std::string_view view_label, std::string_view window_label, std::string_view key) {
    std::string script(ipc_client_source());
    script += "(" + quoted(view_label) + ", " + quoted(window_label) + ", " + quoted(key) + ");\n";
    return script;
}

std::string event_delivery_script(std::string_view key, std::string_view event, std::string_view payload_json,
                                  std::string_view source_json) {
    std::string payload = payload_json.empty() ? "null" : std::string(payload_json);
    // The payload is spliced in as JSON text; anything else would be a script of its own.
    if (!nlohmann::json::accept(payload)) {
        return {};
    }
    return "window.__KESTROVA_IPC__ && window.__KESTROVA_IPC__.__deliver(" + quoted(key) + ", " + quoted(event) + ", " +
           payload + ", " + std::string(source_json) + ");";
}

}  // namespace kestrova::host
