#pragma once

// The opener through GIO's default handlers; revealing a file asks the file manager over
// D-Bus (org.freedesktop.FileManager1) and falls back to opening the folder that holds it.

#include "host/host.h"
#include "host/opener.h"

namespace kestrova::host::gtk {

class GioOpener final : public Opener {
public:
    // `host` runs the launch on the main loop, where the desktop's launch machinery expects it.
    explicit GioOpener(MainLoop& loop) : m_loop(loop) {}

    Result<void> open_url(std::string_view url) override;
    Result<void> reveal_item(std::string_view path) override;

private:
    MainLoop& m_loop;
};

}  // namespace kestrova::host::gtk
