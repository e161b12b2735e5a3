/*
 * Holds the app theme chosen through the service and a desktop theme set by the test; the
 * effective theme follows the app choice and falls back to the desktop one.
 */
#include "host/fake/fake_theme.h"

#include <string>

namespace kestrova::host::fake {

namespace {

const char* theme_name(AppTheme theme) {
    switch (theme) {
    case AppTheme::Light: return "light";
    case AppTheme::Dark: return "dark";
    // System, and any value outside the listed cases, falls through to "system".
    case AppTheme::System: break;
    }
    return "system";
}

}  // namespace

void FakeTheme::set_app_theme(AppTheme theme) {
    m_recorder->note(std::string("set_app_theme ") + theme_name(theme));
    std::lock_guard lock(m_mutex);
    m_app_theme = theme;
}

AppTheme FakeTheme::app_theme() const {
    std::lock_guard lock(m_mutex);
    return m_app_theme;
}

Theme FakeTheme::effective_theme() const {
    std::lock_guard lock(m_mutex);
    // When chosen_theme gives no theme for the app setting, the desktop theme from
    // set_system_theme is used.
    return chosen_theme(m_app_theme).value_or(m_system_theme);
}

void FakeTheme::set_system_theme(Theme theme) {
    std::lock_guard lock(m_mutex);
    m_system_theme = theme;
}

}  // namespace kestrova::host::fake
