#include "host/gtk/opener.h"

#include <gio/gio.h>

#include <string>

#include "host/gtk/gobject_ptr.h"

namespace kestrova::host::gtk {

Result<void> GioOpener::open_url(std::string_view url) {
    std::string uri(url);
    return m_host.call([&uri]() -> Result<void> {
        GErrorPtr error;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
            return make_error(error ? error.message() : "no default handler");
        }
        return {};
    });
}

}  // namespace kestrova::host::gtk
