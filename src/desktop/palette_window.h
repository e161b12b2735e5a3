#pragma once

// The quick-capture window, labelled "palette". Looked up by label on every use.

#include <string_view>

#include "host/host.h"

namespace kestrova {

inline constexpr std::string_view PALETTE_WINDOW = "palette";

// Hides the palette window when there is one. Any thread; failures are ignored.
void hide_palette_window(host::Host& app);

}  // namespace kestrova
