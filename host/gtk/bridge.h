#pragma once

// The native half of the page bridge: the script message handler with reply that every view's
// pages post their calls to.

#include <string>

#include <webkit2/webkit2.h>

#include "host/shared_host.h"

namespace kestrova::host::gtk {

// Main thread. Registers the handler on `content` and hands each message to `host` as a page
// message of the view `view_label`. Returns the signal connection, to be disconnected before
// the host goes.
gulong connect_bridge(WebKitUserContentManager* content, SharedHost& host, const std::string& view_label);

}  // namespace kestrova::host::gtk
