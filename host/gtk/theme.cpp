#include "host/gtk/theme.h"

#include <gtk/gtk.h>

#include "host/gtk/gobject_ptr.h"

namespace kestrova::host::gtk {

namespace {

// The desktop's colour-scheme setting where GNOME keeps it, when this system has it.
GSettings* desktop_interface_settings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
                                     : nullptr;
    if (!schema) {
        return nullptr;
    }
    bool has_key = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    if (!has_key) {
        return nullptr;
    }
    return g_settings_new("org.gnome.desktop.interface");
}

}  // namespace

GtkTheme::GtkTheme(Host& host) : m_host(host) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    m_gtk_default_dark = dark;
    // Following the system means following its later changes too.
    m_desktop_settings = desktop_interface_settings();
    if (m_desktop_settings) {
        g_signal_connect(m_desktop_settings, "changed::color-scheme",
                         G_CALLBACK(+[](GSettings*, gchar*, gpointer data) {
                             auto* theme = static_cast<GtkTheme*>(data);
                             if (theme->m_app_theme.load() == AppTheme::System) {
                                 theme->apply();
                             }
                         }),
                         this);
    }
    apply();
}

GtkTheme::~GtkTheme() {
    if (m_desktop_settings) {
        g_signal_handlers_disconnect_by_data(m_desktop_settings, this);
        g_object_unref(m_desktop_settings);
    }
}

Theme GtkTheme::effective_theme_on_main() const {
    if (auto chosen = chosen_theme(m_app_theme.load())) {
        return *chosen;
    }
    if (m_desktop_settings) {
        GCharPtr scheme(g_settings_get_string(m_desktop_settings, "color-scheme"));
        return g_strcmp0(scheme.get(), "prefer-dark") == 0 ? Theme::Dark : Theme::Light;
    }
    return m_gtk_default_dark ? Theme::Dark : Theme::Light;
}

Theme GtkTheme::effective_theme() const {
    return m_host.call([this] { return effective_theme_on_main(); });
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
    m_host.call([this] { apply(); });
}

}  // namespace kestrova::host::gtk
