#include "src/desktop/tray.h"

namespace kestrova {

void refresh_tray_menu(host::Host&, const std::string&) {
    // The program has no tray icon yet, so there is no menu to rebuild.
}

}  // namespace kestrova
