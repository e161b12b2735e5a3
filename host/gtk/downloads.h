#pragma once

// Downloads the views start: each is reported to its view's download handler when asked for
// and when finished, and lands in the user's download folder.

#include <memory>

#include <webkit2/webkit2.h>

#include "host/shared_host.h"

namespace kestrova::host::gtk {

// Main thread. Follows the downloads of `context`. A download may outlive the host that saw it
// start, so the host is reached only while `alive` says it still exists. Returns the signal
// connection, to be disconnected before the host goes.
gulong follow_downloads(WebKitWebContext* context, SharedHost& host, std::weak_ptr<bool> alive);

}  // namespace kestrova::host::gtk
