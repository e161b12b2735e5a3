#pragma once

// The opener through GIO's default handlers.

#include "host/host.h"
#include "host/opener.h"

namespace kestrova::host::gtk {

class GioOpener final : public Opener {
public:
    // `host` runs the launch on the main loop, where the desktop's launch machinery expects it.
    explicit GioOpener(Host& host) : m_host(host) {}

    Result<void> open_url(std::string_view url) override;

private:
    Host& m_host;
};

}  // namespace kestrova::host::gtk
