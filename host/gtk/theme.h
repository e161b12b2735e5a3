#pragma once

// The app-wide theme through GTK's prefer-dark setting; System follows the desktop's colour
// scheme (the settings portal, or GNOME's setting where no portal runs) and its later changes.

#include <atomic>
#include <memory>

#include "host/gtk/desktop_scheme.h"
#include "host/gtk/gobject_ptr.h"
#include "host/host.h"
#include "host/theme.h"

typedef struct _GSettings GSettings;
typedef struct _GDBusConnection GDBusConnection;

namespace kestrova::host::gtk {

class GtkTheme final : public ThemeService {
public:
    // Main thread. `host` runs the work that must happen on the main thread; `desktop` is the
    // question about the desktop's scheme, asked already. Until its answer arrives, System
    // shows GTK's own default.
    GtkTheme(MainLoop& loop, std::shared_ptr<DesktopSchemeQuery> desktop);
    ~GtkTheme() override;
    GtkTheme(const GtkTheme&) = delete;
    GtkTheme& operator=(const GtkTheme&) = delete;

    void set_app_theme(AppTheme theme) override;
    AppTheme app_theme() const override { return m_app_theme.load(); }
    Theme effective_theme() const override;
    // Main thread. Whether the desktop's answer has been taken in and applied; from then on
    // what System shows changes only with the desktop's setting.
    bool desktop_answered() const { return m_scheme.has_value(); }

private:
    Theme effective_theme_on_main() const;
    void apply();
    void on_desktop_answer();
    void follow_portal();
    void follow_settings();

    MainLoop& m_loop;
    std::shared_ptr<DesktopSchemeQuery> m_desktop;
    std::atomic<AppTheme> m_app_theme{AppTheme::System};
    bool m_gtk_default_dark = false;
    // Once the answer came: the desktop's latest preference, kept up to date by whichever of
    // the two said it.
    std::optional<DesktopScheme> m_scheme;
    GObjectPtr<GDBusConnection> m_portal_bus;  // with m_portal_subscription
    unsigned m_portal_subscription = 0;
    GObjectPtr<GSettings> m_desktop_settings;  // may be missing
};

}  // namespace kestrova::host::gtk
