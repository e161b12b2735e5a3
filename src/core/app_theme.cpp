/*
 * Maps a settings theme mode to the host's theme; anything but Light or Dark gives System.
 */
#include "src/core/app_theme.h"

namespace kestrova {

host::AppTheme app_theme_for(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light: return host::AppTheme::Light;
    case ThemeMode::Dark: return host::AppTheme::Dark;
    case ThemeMode::System: break;
    }
    return host::AppTheme::System;
}

}  // namespace kestrova
