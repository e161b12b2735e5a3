#pragma once

// The application-wide theme: light, dark, or whatever the desktop's colour-scheme setting
// says. Every window and view follows it.

#include <optional>

namespace kestrova::host {

// Light or dark as a window shows it.
enum class Theme { Light, Dark };
// The application-wide choice; System follows the desktop's colour-scheme setting.
enum class AppTheme { Light, Dark, System };

// The theme a choice fixes by itself; nothing for System, which the desktop decides.
inline std::optional<Theme> chosen_theme(AppTheme theme) {
    switch (theme) {
    case AppTheme::Light: return Theme::Light;
    case AppTheme::Dark: return Theme::Dark;
    case AppTheme::System: break;
    }
    return std::nullopt;
}

class ThemeService {
public:
    virtual ~ThemeService() = default;

    // Any thread. Applies to every window and view at once.
    virtual void set_app_theme(AppTheme theme) = 0;
    // Any thread.
    virtual AppTheme app_theme() const = 0;
    // Any thread. What windows show now: the choice, or the desktop's when it is System.
    virtual Theme effective_theme() const = 0;
};

}  // namespace kestrova::host
