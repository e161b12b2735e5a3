#pragma once

// The real backend: GTK 3 windows holding WebKitGTK views. No toolkit header leaks from here.

#include <memory>
#include <string>

#include "host/credential_store.h"
#include "host/host.h"
#include "host/single_instance.h"
#include "support/result.h"

namespace kestrova::host::gtk {

// Main thread: the thread that calls this becomes the host's main thread and must call run.
// Fails when GTK cannot open a display.
Result<std::unique_ptr<Host>> create_host(HostConfig config);

// The single-instance service on the session bus. Any thread; needs no display, so that a later
// start can hand over before create_host.
std::shared_ptr<SingleInstance> make_single_instance(const std::string& application_id);

// The credential store the host hands out: the desktop's Secret Service, each call bounded in
// time. Any thread.
std::shared_ptr<CredentialStore> make_credential_store();

}  // namespace kestrova::host::gtk
