#pragma once

// The host's application-wide theme for a theme mode of the settings.

#include "host/theme.h"
#include "src/core/config.h"

namespace kestrova {

// System follows the desktop.
host::AppTheme app_theme_for(ThemeMode mode);

}  // namespace kestrova
