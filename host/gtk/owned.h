#pragma once

// Owning handles for the values GLib and the libraries on it hand us that are not GObjects
// (those are GObjectPtr's). Each type is freed by the function its own line in the table
// names; a type without a line does not compile, so nothing is freed the wrong way. The lines
// for GIO's types are here; those of GDK, WebKit and libsecret are in owned_toolkit.h, as the
// program that starts first builds with GIO alone.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

namespace kestrova::host::gtk {

template <typename T>
struct GFree;

template <typename T>
using GUniquePtr = std::unique_ptr<T, GFree<T>>;

#define KESTROVA_DEFINE_OWNED(Type, free_function)                   \
    template <>                                                      \
    struct GFree<Type> {                                             \
        void operator()(Type* value) const { free_function(value); } \
    }

KESTROVA_DEFINE_OWNED(gchar, g_free);
KESTROVA_DEFINE_OWNED(gchar*, g_strfreev);
KESTROVA_DEFINE_OWNED(GError, g_error_free);
KESTROVA_DEFINE_OWNED(GBytes, g_bytes_unref);
KESTROVA_DEFINE_OWNED(GVariant, g_variant_unref);
KESTROVA_DEFINE_OWNED(GHashTable, g_hash_table_unref);
KESTROVA_DEFINE_OWNED(GKeyFile, g_key_file_free);
KESTROVA_DEFINE_OWNED(GMainLoop, g_main_loop_unref);
KESTROVA_DEFINE_OWNED(GMainContext, g_main_context_unref);
KESTROVA_DEFINE_OWNED(GSettingsSchema, g_settings_schema_unref);
KESTROVA_DEFINE_OWNED(GDBusNodeInfo, g_dbus_node_info_unref);

// A GList whose items are objects we hold a reference to: the list and every item go together.
// A GList of anything else has no owner here, as its items' free function is not in its type.
struct GObjectList;
template <>
struct GFree<GObjectList> {
    using pointer = GList*;
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// A string GLib allocated and we free.
using GCharPtr = GUniquePtr<gchar>;

// A GError filled in through an out-parameter.
class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    GError** out() { return &m_error; }
    const GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    const char* message() const { return m_error ? m_error->message : ""; }
    // Hands the error on; this slot is empty after.
    GUniquePtr<GError> take() { return GUniquePtr<GError>(std::exchange(m_error, nullptr)); }
    ~GErrorPtr() { take(); }

private:
    GError* m_error = nullptr;
};

// Bytes that keep the text they were made from, without copying it, NULs and all.
inline GUniquePtr<GBytes> bytes_from_string(std::string text) {
    auto* kept = new std::string(std::move(text));
    return GUniquePtr<GBytes>(g_bytes_new_with_free_func(
        kept->data(), kept->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, kept));
}

}  // namespace kestrova::host::gtk
