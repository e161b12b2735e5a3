#pragma once

// The app-wide theme through GTK's prefer-dark setting; System follows the desktop's
// colour-scheme setting where GNOME keeps it, and its later changes.

#include <atomic>

#include "host/host.h"
#include "host/theme.h"

typedef struct _GSettings GSettings;

namespace kestrova::host::gtk {

class GtkTheme final : public ThemeService {
public:
    // Main thread. `host` runs the work that must happen on the main thread.
    explicit GtkTheme(Host& host);
    ~GtkTheme() override;
    GtkTheme(const GtkTheme&) = delete;
    GtkTheme& operator=(const GtkTheme&) = delete;

    void set_app_theme(AppTheme theme) override;
    AppTheme app_theme() const override { return m_app_theme.load(); }
    Theme effective_theme() const override;

private:
    Theme effective_theme_on_main() const;
    void apply();

    Host& m_host;
    std::atomic<AppTheme> m_app_theme{AppTheme::System};
    bool m_gtk_default_dark = false;
    GSettings* m_desktop_settings = nullptr;  // owned; may be missing
};

}  // namespace kestrova::host::gtk
