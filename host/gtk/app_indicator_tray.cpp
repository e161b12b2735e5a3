#include "host/gtk/app_indicator_tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/signal.h"
#include "kestrova/build_info.h"
#include "support/loader/dynamic_library.h"

namespace kestrova::host::gtk {

namespace {

constexpr const char* ITEM_ID_KEY = "kestrova-tray-item-id";
// The desktop theme's icon for a program, shown when no icon file could be written.
constexpr const char* FALLBACK_ICON_NAME = "application-x-executable";

// The indicator library and the menu exporter it brings, opened at the first tray: a start by
// the user makes the tray only once its window shows.
struct IndicatorLibrary {
    decltype(&app_indicator_new) make;
    decltype(&app_indicator_new_with_path) make_with_path;
    decltype(&app_indicator_set_menu) set_menu;
    decltype(&app_indicator_set_status) set_status;
};

Result<const IndicatorLibrary*> indicator_library() {
    static const Result<IndicatorLibrary> loaded = DynamicLibrary::load_table<IndicatorLibrary>(
        "libayatana-appindicator3.so.1", "the tray library", [](DynamicLibrary& library, IndicatorLibrary& entries) {
            library.find("app_indicator_new", entries.make);
            library.find("app_indicator_new_with_path", entries.make_with_path);
            library.find("app_indicator_set_menu", entries.set_menu);
            library.find("app_indicator_set_status", entries.set_status);
        });
    return kept_table(loaded);
}

// Only called for an icon that exists, which loaded the library.
const IndicatorLibrary& indicator_api() { return **indicator_library(); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Key words of shortcut texts whose GDK key names differ from them.
struct KeyAlias {
    std::string_view word;
    const char* gdk_name;
};
constexpr std::array<KeyAlias, 14> KEY_ALIASES{{
    {"enter", "Return"},
    {"return", "Return"},
    {"esc", "Escape"},
    {"escape", "Escape"},
    {"del", "Delete"},
    {"delete", "Delete"},
    {"backquote", "grave"},
    {"quote", "apostrophe"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"backspace", "BackSpace"},
    {"tab", "Tab"},
    {"insert", "Insert"},
    {"home", "Home"},
}};

unsigned key_named(std::string_view word) {
    const std::string lower = ascii_lower(word);
    for (const auto& alias : KEY_ALIASES) {
        if (alias.word == lower) {
            return gdk_keyval_from_name(alias.gdk_name);
        }
    }
    // GDK spells letters and "space" in lower case, "F12" and "Up" with a capital.
    for (const std::string& name : {std::string(word), lower}) {
        const unsigned key = gdk_keyval_from_name(name.c_str());
        if (key != GDK_KEY_VoidSymbol && key != 0) {
            return gdk_keyval_to_lower(key);
        }
    }
    return 0;
}

}  // namespace

std::optional<AcceleratorKey> accelerator_key(std::string_view text) {
    AcceleratorKey found;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('+', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string part = ascii_lower(text.substr(start, end - start));
        if (part == "cmd") {
            found.modifiers |= GDK_SUPER_MASK;
        } else if (part == "ctrl") {
            found.modifiers |= GDK_CONTROL_MASK;
        } else if (part == "alt") {
            found.modifiers |= GDK_MOD1_MASK;
        } else if (part == "shift") {
            found.modifiers |= GDK_SHIFT_MASK;
        } else if (found.key != 0) {
            return std::nullopt;
        } else if ((found.key = key_named(text.substr(start, end - start))) == 0) {
            return std::nullopt;
        }
        start = end + 1;
    }
    if (found.key == 0) {
        return std::nullopt;
    }
    return found;
}

struct AppIndicatorTray::Icon {
    std::string id;
    TrayMenuHandler handler;
    GObjectPtr<AppIndicator> indicator;
    GObjectPtr<GtkWidget> menu;
    // Holds the menu's accelerators, which are there to be shown: the group is attached to no
    // window, so they never fire.
    GObjectPtr<GtkAccelGroup> accelerators;

    static void on_activate(GtkMenuItem* item, gpointer data) {
        auto* icon = static_cast<Icon*>(data);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
        if (id && icon->handler) {
            auto handler = icon->handler;  // the handler may replace this menu
            handler(id);
        }
    }

    // A menu of `items`, with its accelerator group.
    std::pair<GObjectPtr<GtkWidget>, GObjectPtr<GtkAccelGroup>> build(const TrayMenu& items) {
        auto menu = GObjectPtr<GtkWidget>::adopt(gtk_menu_new());
        auto group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
        gtk_menu_set_accel_group(GTK_MENU(menu.get()), group.get());
        for (const auto& entry : items) {
            GtkWidget* item = nullptr;
            if (entry.kind == TrayMenuItem::Kind::Separator) {
                item = gtk_separator_menu_item_new();
            } else {
                // Not a mnemonic label: an underscore in the text stays as it is.
                item = gtk_menu_item_new_with_label(entry.text.c_str());
                gtk_widget_set_sensitive(item, entry.enabled);
                g_object_set_data_full(G_OBJECT(item), ITEM_ID_KEY, g_strdup(entry.id.c_str()), g_free);
                connect_signal(item, "activate", &Icon::on_activate, this);
                if (entry.accelerator) {
                    if (auto key = accelerator_key(*entry.accelerator)) {
                        gtk_widget_add_accelerator(item, "activate", group.get(), key->key,
                                                   static_cast<GdkModifierType>(key->modifiers), GTK_ACCEL_VISIBLE);
                    }
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
        }
        gtk_widget_show_all(menu.get());
        return {std::move(menu), std::move(group)};
    }

    void replace_menu(const TrayMenu& items) {
        auto [menu, group] = build(items);
        indicator_api().set_menu(indicator.get(), GTK_MENU(menu.get()));
        if (this->menu) {
            // A menu sits in a popup window of its own, which keeps it alive until destroyed.
            gtk_widget_destroy(this->menu.get());
        }
        this->menu = std::move(menu);
        accelerators = std::move(group);
    }
};

AppIndicatorTray::AppIndicatorTray(std::vector<std::string> icon_folders) : m_icon_folders(std::move(icon_folders)) {}

namespace {

// The PNG text chunk that names the pixels a written icon file holds.
constexpr const char* PIXELS_KEY = "kestrova-pixels";

std::string pixels_digest(const image::RgbaImage& icon) {
    const std::string_view pixels(reinterpret_cast<const char*>(icon.pixels.data()), icon.pixels.size());
    char digest[64];
    std::snprintf(digest, sizeof digest, "%ux%u-%zx", icon.width, icon.height, std::hash<std::string_view>{}(pixels));
    return digest;
}

std::uint32_t big_endian_32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Whether the file at `path` is a whole PNG (its chunks run to the end chunk, so a write cut
// short does not count) carrying `digest` under PIXELS_KEY.
bool icon_file_holds(const char* path, const std::string& digest) {
    gchar* raw = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path, &raw, &size, nullptr)) {
        return false;
    }
    const GCharPtr contents(raw);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw);
    static constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < sizeof SIGNATURE || std::memcmp(bytes, SIGNATURE, sizeof SIGNATURE) != 0) {
        return false;
    }
    const std::string wanted = std::string(PIXELS_KEY) + '\0' + digest;
    bool tagged = false;
    for (gsize at = sizeof SIGNATURE; size - at >= 12;) {
        const std::uint32_t length = big_endian_32(bytes + at);
        const std::string_view type(reinterpret_cast<const char*>(bytes + at + 4), 4);
        if (length > size - at - 12) {
            return false;
        }
        const std::string_view data(reinterpret_cast<const char*>(bytes + at + 8), length);
        if (type == "tEXt" && data == wanted) {
            tagged = true;
        }
        if (type == "IEND") {
            return tagged;
        }
        at += 12 + std::size_t{length};
    }
    return false;
}

// The folder the icon file went to; nothing when no folder would take it. `private_folder` is
// made on first need and kept for the next icon.
// Encoding and writing the file is most of what the tray costs at start, so a file this
// program wrote from the same pixels is left as it is.
std::optional<std::string> write_icon(const std::vector<std::string>& folders, std::string& private_folder,
                                      const std::string& name, GdkPixbuf* pixbuf, const std::string& digest) {
    const std::string file = name + ".png";
    const std::string key = std::string("tEXt::") + PIXELS_KEY;
    auto written_in = [&](const std::string& folder) {
        if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
            return false;
        }
        GCharPtr path(g_build_filename(folder.c_str(), file.c_str(), nullptr));
        return icon_file_holds(path.get(), digest) ||
               gdk_pixbuf_save(pixbuf, path.get(), "png", nullptr, key.c_str(), digest.c_str(), nullptr) != FALSE;
    };
    for (const auto& folder : folders) {
        if (written_in(folder)) {
            return folder;
        }
    }
    // A folder of our own among the temporary files, made new so that nobody else's stands in.
    if (private_folder.empty()) {
        GCharPtr made(g_dir_make_tmp(KESTROVA_APP_IDENTIFIER_TEXT "-XXXXXX", nullptr));
        if (made) {
            private_folder = made.get();
        }
    }
    if (!private_folder.empty() && written_in(private_folder)) {
        return private_folder;
    }
    return std::nullopt;
}

}  // namespace

AppIndicatorTray::~AppIndicatorTray() {
    for (auto& [id, icon] : m_icons) {
        if (icon->menu) {
            gtk_widget_destroy(icon->menu.get());
        }
    }
}

Result<void> AppIndicatorTray::create_tray(std::string_view id, const image::RgbaImage& icon, const TrayMenu& menu,
                                           TrayMenuHandler handler) {
    if (m_icons.contains(id)) {
        return make_error("a tray icon with id " + std::string(id) + " already exists");
    }
    if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) {
        return make_error("bad tray icon image");
    }
    if (auto library = indicator_library(); !library) {
        return library.failure();
    }
    const std::string name(id);
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    if (!pixbuf) {
        return make_error("could not write the tray icon: no image");
    }
    // The panel reads the icon from a file, found by name in a folder. Where no folder can hold
    // it, the tray still comes up, with the desktop theme's icon for a program.
    const std::optional<std::string> folder =
        write_icon(m_icon_folders, m_private_folder, name, pixbuf.get(), pixels_digest(icon));

    auto entry = std::make_unique<Icon>();
    entry->id = name;
    entry->handler = std::move(handler);
    entry->indicator = GObjectPtr<AppIndicator>::adopt(
        folder ? indicator_api().make_with_path(name.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                folder->c_str())
               : indicator_api().make(name.c_str(), FALLBACK_ICON_NAME, APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!entry->indicator) {
        return make_error("could not create the tray icon");
    }
    entry->replace_menu(menu);
    indicator_api().set_status(entry->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    m_icons.emplace(name, std::move(entry));
    return {};
}

bool AppIndicatorTray::has_tray(std::string_view id) const { return m_icons.contains(id); }

Result<void> AppIndicatorTray::set_tray_menu(std::string_view id, const TrayMenu& menu) {
    auto icon = m_icons.find(id);
    if (icon == m_icons.end()) {
        return make_error("tray not found");
    }
    icon->second->replace_menu(menu);
    return {};
}

}  // namespace kestrova::host::gtk
