/*
 * Keeps GTK's prefer-dark setting in line with the app's chosen theme, or with the desktop's
 * colour scheme when the choice is System. The constructor records GTK's own default and any
 * scheme already known, asks the desktop query to call back with its answer, and applies once. The
 * first answer picks one watcher, the portal's D-Bus signal or GNOME's GSettings key, and each
 * watcher rewrites m_scheme's preference and reapplies while System is chosen. Calls from other
 * threads reach apply and effective_theme_on_main through m_loop.call, which runs them on the main
 * loop.
 */
#include "host/gtk/theme.h"

#include <gtk/gtk.h>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/signal.h"

namespace kestrova::host::gtk {

GtkTheme::GtkTheme(MainLoop& loop, std::shared_ptr<DesktopSchemeQuery> desktop)
    : m_loop(loop), m_desktop(std::move(desktop)) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    // Read before apply() can write the setting, so it stays GTK's own default for when the
    // desktop gives no usable answer.
    m_gtk_default_dark = dark;
    // An answer already in serves the first apply; watching its source begins only in
    // on_desktop_answer.
    m_scheme = m_desktop->answer();
    m_desktop->on_answer([this] { on_desktop_answer(); });
    apply();
}

GtkTheme::~GtkTheme() {
    // The query is shared and may outlive this object, so its callback is cleared before the
    // watchers go.
    m_desktop->on_answer({});
    if (m_portal_subscription != 0) {
        g_dbus_connection_signal_unsubscribe(m_portal_bus.get(), m_portal_subscription);
    }
    if (m_desktop_settings) {
        g_signal_handlers_disconnect_by_data(m_desktop_settings.get(), this);
    }
}

// Following the system means following its later changes too, watched where the answer came
// from; watching begins once, on the main loop, after the first answer.
void GtkTheme::on_desktop_answer() {
    // A watcher exists only after a first answer was taken in; any later answer is ignored because
    // the watcher already keeps m_scheme current.
    if (m_portal_bus || m_desktop_settings) {
        return;
    }
    m_scheme = m_desktop->answer();
    if (!m_scheme) {
        return;
    }
    switch (m_scheme->source) {
    case DesktopScheme::Source::Portal: follow_portal(); break;
    case DesktopScheme::Source::Settings: follow_settings(); break;
    case DesktopScheme::Source::Nobody: break;
    }
    if (m_app_theme.load() == AppTheme::System) {
        apply();
    }
}

void GtkTheme::follow_portal() {
    m_portal_bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!m_portal_bus) {
        return;
    }
    m_portal_subscription = g_dbus_connection_signal_subscribe(
        m_portal_bus.get(), "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer data) {
            // g_variant_get below expects exactly "(ssv)", so any other shape is dropped before
            // unpacking.
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
                return;
            }
            auto* theme = static_cast<GtkTheme*>(data);
            const gchar* key = nullptr;
            GVariant* boxed = nullptr;
            // The namespace is skipped, the key is borrowed from `parameters`, and `boxed` is a
            // new reference that `value` then frees.
            g_variant_get(parameters, "(&s&sv)", nullptr, &key, &boxed);
            const GUniquePtr<GVariant> value(boxed);
            if (g_strcmp0(key, "color-scheme") == 0 && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
                // The subscription is only made after m_scheme holds an answer, so it is never
                // empty here.
                theme->m_scheme->preference = portal_preference(g_variant_get_uint32(value.get()));
                if (theme->m_app_theme.load() == AppTheme::System) {
                    theme->apply();
                }
            }
        },
        this, nullptr);
}

void GtkTheme::follow_settings() {
    m_desktop_settings = GObjectPtr<GSettings>::adopt(g_settings_new("org.gnome.desktop.interface"));
    const auto read = +[](GSettings* settings, gchar*, gpointer data) {
        auto* theme = static_cast<GtkTheme*>(data);
        GCharPtr scheme(g_settings_get_string(settings, "color-scheme"));
        theme->m_scheme->preference = settings_preference(scheme.get());
        if (theme->m_app_theme.load() == AppTheme::System) {
            theme->apply();
        }
    };
    // connect_signal checks read's parameters against the "changed" signal's, refusing the
    // connection on a mismatch.
    connect_signal(m_desktop_settings.get(), "changed::color-scheme", read, this);
    // A change between the first answer and now counts too.
    read(m_desktop_settings.get(), nullptr, this);
}

Theme GtkTheme::effective_theme_on_main() const {
    if (auto chosen = chosen_theme(m_app_theme.load())) {
        return *chosen;
    }
    // The answer may be in before the main loop has heard of it.
    const std::optional<DesktopScheme> scheme = m_scheme ? m_scheme : m_desktop->answer();
    // A Nobody answer says nothing, so GTK's own default decides.
    if (scheme && scheme->source != DesktopScheme::Source::Nobody) {
        return scheme->preference == DesktopScheme::Preference::Dark ? Theme::Dark : Theme::Light;
    }
    return m_gtk_default_dark ? Theme::Dark : Theme::Light;
}

Theme GtkTheme::effective_theme() const {
    return m_loop.call([this] { return effective_theme_on_main(); });
}

void GtkTheme::apply() {
    const bool dark = effective_theme_on_main() == Theme::Dark;
    GtkSettings* settings = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    // Every set reloads the whole theme, even to the value it holds.
    if (static_cast<bool>(current) == dark) {
        return;
    }
    g_object_set(settings, "gtk-application-prefer-dark-theme", static_cast<gboolean>(dark), nullptr);
}

void GtkTheme::set_app_theme(AppTheme theme) {
    m_app_theme = theme;
    // The choice is stored atomically before the hop, so app_theme() on any thread sees it at
    // once.
    m_loop.call([this] { apply(); });
}

}  // namespace kestrova::host::gtk
