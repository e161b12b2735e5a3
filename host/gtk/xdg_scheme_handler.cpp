/*
 * Registers the running program as the current user's handler of URL schemes on an XDG desktop.
 * register_schemes first writes a desktop entry into the applications folder, then reads the
 * user's mimeapps.list, where a missing file counts as empty, names that entry as the default for
 * each scheme's x-scheme-handler type, and writes the list back. Both folder lookups run anew on
 * each registration. A failing step returns its error at once, so the entry can already be on disk
 * when the mimeapps.list step fails.
 */
#include "host/gtk/xdg_scheme_handler.h"

#include <glib.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/xdg_autostart.h"
#include "host/known_folders.h"
#include "kestrova/build_info.h"
#include "support/os_error.h"

namespace kestrova::host::gtk {

namespace {

constexpr const char* DEFAULTS_GROUP = "Default Applications";

// The command that starts `program` with the link. The path is quoted only when it holds a
// character desktop entry files reserve: the generic opener of desktops without
// an opener of their own (xdg-open) takes the command's first word as it stands, quotes and all.
std::string handler_exec(std::string_view program) {
    // A reserved character makes the whole path go through desktop_exec_value's quoting; "/opt/My
    // App/k" has a space, so it is quoted.
    if (program.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos) {
        return desktop_exec_value(program) + " %u";
    }
    std::string exec;
    // Without reserved characters only '%' needs care, because Exec reads it as a field code:
    // "/opt/k%1" becomes "/opt/k%%1 %u", and %u stands for the one link.
    for (char c : program) {
        exec.push_back(c);
        if (c == '%') {
            exec.push_back('%');
        }
    }
    return exec + " %u";
}

std::string mime_type_of(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

Result<std::string> read_if_present(const std::filesystem::path& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    GErrorPtr error;
    if (!g_file_get_contents(path.c_str(), &contents, &length, error.out())) {
        // A missing file yields "", which with_default_scheme_handler treats as a new, empty key
        // file; any other read error is returned.
        if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
            return std::string();
        }
        return make_error(error.message());
    }
    // Takes ownership so the GLib buffer is freed once the copy below is made.
    GCharPtr owned(contents);
    return std::string(contents, length);
}

// Written whole to a temporary file, then moved over the old one: readers never see half.
Result<void> replace_with(const std::filesystem::path& path, std::string_view text) {
    std::error_code made;
    // The error_code form turns a failure into a Result instead of an exception; a folder that
    // already exists is not an error.
    std::filesystem::create_directories(path.parent_path(), made);
    if (made) {
        return make_error(os_error_text(made.value()));
    }
    GErrorPtr error;
    if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), error.out())) {
        return make_error(error.message());
    }
    return {};
}

}  // namespace

std::string scheme_handler_entry(std::string_view program, std::string_view name,
                                 const std::vector<std::string>& schemes) {
    // With schemes {"a", "b"} the entry gets "MimeType=x-scheme-handler/a;x-scheme-handler/b;",
    // each item ending in ';'.
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    entry.append(name).append("\nExec=").append(handler_exec(program)).append("\nTerminal=false\nNoDisplay=true\n");
    entry.append("MimeType=");
    for (const auto& scheme : schemes) {
        entry.append(mime_type_of(scheme)).append(";");
    }
    entry.append("\n");
    return entry;
}

Result<std::string> with_default_scheme_handler(std::string_view mimeapps, const std::vector<std::string>& schemes,
                                                std::string_view entry_id) {
    GUniquePtr<GKeyFile> file(g_key_file_new());
    GErrorPtr error;
    // Empty text skips parsing. Keeping comments and translations lets the rest of the user's file
    // come back out unchanged.
    if (!mimeapps.empty() && !g_key_file_load_from_data(
                                 file.get(), mimeapps.data(), mimeapps.size(),
                                 GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), error.out())) {
        return make_error(std::string("mimeapps.list is not readable: ") + error.message());
    }
    const std::string id(entry_id);
    const gchar* const handlers[] = {id.c_str()};
    // Each scheme's key is replaced by a one-item list holding only this entry, so handlers listed
    // there before are dropped. The group is created when it is missing.
    for (const auto& scheme : schemes) {
        g_key_file_set_string_list(file.get(), DEFAULTS_GROUP, mime_type_of(scheme).c_str(), handlers, 1);
    }
    gsize length = 0;
    GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
    return std::string(text.get(), length);
}

XdgSchemeHandler::XdgSchemeHandler(std::string_view application_id)
    : XdgSchemeHandler(
          []() -> Result<std::filesystem::path> {
              // The entry goes under local data (XDG_DATA_HOME or ~/.local/share) +
              // "applications"; mimeapps.list goes under the roaming folder.
              auto data = local_app_data_dir();
              if (!data) {
                  return data.failure();
              }
              return *data / "applications";
          },
          []() { return roaming_app_data_dir(); }, running_program_path(), std::string(application_id) + ".desktop") {}

XdgSchemeHandler::XdgSchemeHandler(FolderLookup applications_folder, FolderLookup config_folder, std::string program,
                                   std::string entry_id)
    : m_applications_folder(std::move(applications_folder)),
      m_config_folder(std::move(config_folder)),
      m_program(std::move(program)),
      m_entry_id(std::move(entry_id)) {}

Result<void> XdgSchemeHandler::register_schemes() {
    // Checked before any file is touched, so a program with no known path writes nothing.
    if (m_program.empty()) {
        return make_error("the program's own path is unknown");
    }
    const std::vector<std::string> handled = schemes();
    auto applications = m_applications_folder();
    if (!applications) {
        return applications.failure();
    }
    // The entry is written before mimeapps.list, so the entry exists by the time the list names it
    // as a default.
    if (auto written = replace_with(*applications / m_entry_id, scheme_handler_entry(m_program, PRODUCT_NAME, handled));
        !written) {
        return written;
    }
    auto config = m_config_folder();
    if (!config) {
        return config.failure();
    }
    const auto mimeapps_path = *config / "mimeapps.list";
    auto mimeapps = read_if_present(mimeapps_path);
    if (!mimeapps) {
        return mimeapps.failure();
    }
    auto updated = with_default_scheme_handler(*mimeapps, handled, m_entry_id);
    if (!updated) {
        return updated.failure();
    }
    return replace_with(mimeapps_path, *updated);
}

}  // namespace kestrova::host::gtk
