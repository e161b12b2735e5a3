#include "src/desktop/palette_window.h"

namespace kestrova {

void hide_palette_window(host::Host& app) {
    if (!app.has_window(PALETTE_WINDOW)) {
        return;
    }
    (void)app.hide_window(PALETTE_WINDOW);
}

}  // namespace kestrova
