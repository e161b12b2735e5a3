#include "host/gtk/desktop_scheme.h"

#include <gio/gio.h>
#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/main_loop.h"
#include "host/gtk/owned.h"

namespace kestrova::host::gtk {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
// A portal that does not answer in this time counts as none.
constexpr int PORTAL_TIMEOUT_MS = 1000;

// The portal's answer, when one runs: it is not started for this question, as a desktop that
// has none running wants none.
std::optional<DesktopScheme::Preference> ask_portal() {
    GErrorPtr error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        return std::nullopt;
    }
    GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(
        bus.get(), PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, PORTAL_TIMEOUT_MS, nullptr, nullptr));
    if (!reply) {
        return std::nullopt;
    }
    GUniquePtr<GVariant> value(g_variant_get_child_value(reply.get(), 0));
    // Older portals box the value twice.
    while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT)) {
        value.reset(g_variant_get_variant(value.get()));
    }
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
        return std::nullopt;
    }
    return portal_preference(g_variant_get_uint32(value.get()));
}

// GNOME's setting, where this system has it.
std::optional<DesktopScheme::Preference> read_settings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    const GUniquePtr<GSettingsSchema> schema(
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr);
    if (!schema || !g_settings_schema_has_key(schema.get(), "color-scheme")) {
        return std::nullopt;
    }
    // A context of this thread's own, so that the settings object belongs to no other loop.
    const GUniquePtr<GMainContext> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    std::optional<DesktopScheme::Preference> preference;
    {
        auto settings = GObjectPtr<GSettings>::adopt(g_settings_new("org.gnome.desktop.interface"));
        GCharPtr value(g_settings_get_string(settings.get(), "color-scheme"));
        preference = settings_preference(value.get());
    }
    g_main_context_pop_thread_default(context.get());
    return preference;
}

DesktopScheme ask_desktop() {
    if (auto preference = ask_portal()) {
        return {*preference, DesktopScheme::Source::Portal};
    }
    if (auto preference = read_settings()) {
        return {*preference, DesktopScheme::Source::Settings};
    }
    return {};
}

}  // namespace

DesktopScheme::Preference portal_preference(unsigned value) {
    switch (value) {
    case 1: return DesktopScheme::Preference::Dark;
    case 2: return DesktopScheme::Preference::Light;
    default: return DesktopScheme::Preference::None;
    }
}

DesktopScheme::Preference settings_preference(const char* value) {
    if (g_strcmp0(value, "prefer-dark") == 0) {
        return DesktopScheme::Preference::Dark;
    }
    if (g_strcmp0(value, "prefer-light") == 0) {
        return DesktopScheme::Preference::Light;
    }
    return DesktopScheme::Preference::None;
}

std::shared_ptr<DesktopSchemeQuery> DesktopSchemeQuery::start() {
    auto query = std::make_shared<DesktopSchemeQuery>();
    // The thread holds the query, so an answer that comes after the host is gone lands safely.
    try {
        std::thread([query] {
            pthread_setname_np(pthread_self(), "desktop-scheme");
            query->arrive(ask_desktop());
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the question is asked here, as it was before there was one.
        query->arrive(ask_desktop());
    }
    return query;
}

std::optional<DesktopScheme> DesktopSchemeQuery::answer() const {
    std::lock_guard lock(m_mutex);
    return m_answer;
}

void DesktopSchemeQuery::on_answer(std::function<void()> listener) {
    bool arrived = false;
    {
        std::lock_guard lock(m_mutex);
        m_listener = std::move(listener);
        arrived = m_answer.has_value() && m_listener;
    }
    if (arrived) {
        post_to_main_loop([self = shared_from_this()] { self->tell(); });
    }
}

void DesktopSchemeQuery::arrive(DesktopScheme scheme) {
    {
        std::lock_guard lock(m_mutex);
        m_answer = scheme;
    }
    post_to_main_loop([self = shared_from_this()] { self->tell(); });
}

void DesktopSchemeQuery::tell() {
    std::function<void()> listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_listener;
    }
    if (listener) {
        listener();
    }
}

}  // namespace kestrova::host::gtk
