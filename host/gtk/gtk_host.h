#pragma once

// The real backend: GTK 3 windows holding WebKitGTK views. No toolkit header leaks from here.

#include <memory>

#include "host/host.h"
#include "support/result.h"

namespace kestrova::host::gtk {

// Main thread: the thread that calls this becomes the host's main thread and must call run.
// Fails when GTK cannot open a display.
Result<std::unique_ptr<Host>> create_host(HostConfig config);

}  // namespace kestrova::host::gtk
