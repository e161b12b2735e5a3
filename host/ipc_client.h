#pragma once

// The IPC client of the page bridge, injected into the top frame of every view at document
// start. It gives pages window.__KESTROVA_IPC__:
//   invoke(command, args) -> Promise           a command or host operation ("host:window|show")
//   transformCallback(fn, once) -> id          page callback registry
//   listen(event, fn) -> Promise<unlisten>     fn({event, id, payload, source}) for any target;
//                                              source is "native" or {view: label}
//   emit(event, payload), emitTo(view, event, payload)
//   label, window                              the view's own label and its window's
// Elements carrying the data-kestrova-drag-region attribute drag their window.

#include <string>
#include <string_view>

namespace kestrova::host {

// Name of the script message handler pages post to.
inline constexpr std::string_view BRIDGE_HANDLER_NAME = "kestrova";

// The script for one view. `key` is the view's secret: every call must carry it, and only
// the top frame's copy of this script knows it.
std::string ipc_client_script(std::string_view view_label, std::string_view window_label, std::string_view key);

// JavaScript that hands one event to the page's listeners, or an empty string when there is
// nothing to send. `payload_json` "" stands for null.
std::string event_delivery_script(std::string_view key, std::string_view event, std::string_view payload_json,
                                  std::string_view source_json);

// The generated source (host/ipc_client.js).
std::string_view ipc_client_source();

}  // namespace kestrova::host
