/*
 * Turns starting the program at login on and off through an entry in the XDG autostart folder.
 * enable() writes a desktop entry whose Exec runs the program with LOGIN_START_ARGUMENT, disable()
 * removes it, and is_enabled() reads it and counts it as on unless its Desktop Entry group sets
 * Hidden to true. The folder lookup and the program path are passed in; the default constructor
 * takes the roaming app data folder's autostart folder and the path of the running program. A
 * missing entry reads as disabled, and removing an entry that is already missing succeeds.
 */
#include "host/gtk/xdg_autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "host/known_folders.h"
#include "support/os_error.h"

namespace kestrova::host::gtk {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A trailing carriage return is trimmed along with blanks, so entries with CRLF line ends compare
// the same.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Whether the "Desktop Entry" group of an entry's text sets Hidden to true.
bool entry_is_hidden(std::string_view text) {
    bool in_entry_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line with no newline ends the text.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Each group header switches the state, so a Hidden key in any other group is ignored.
            in_entry_group = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        // The first Hidden key in the group decides the answer, and the value must match exactly:
        // "Hidden = true" gives true, while "Hidden=True" gives false.
        if (in_entry_group && equals != std::string_view::npos && trimmed(line.substr(0, equals)) == "Hidden") {
            return trimmed(line.substr(equals + 1)) == "true";
        }
    }
    return false;
}

Result<std::string> read_whole(const std::filesystem::path& path, bool& missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // `missing` is set only for a file or folder that is absent, which lets the caller tell
        // "no entry" from a real failure.
        missing = errno == ENOENT || errno == ENOTDIR;
        return make_error(os_error_text(errno));
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // errno is saved before close, which could change it.
    const int read_error = n < 0 ? errno : 0;
    ::close(fd);
    if (read_error) {
        return make_error(os_error_text(read_error));
    }
    return text;
}

Result<void> write_whole(const std::filesystem::path& path, std::string_view text) {
    // An existing entry is truncated and rewritten; a new file is created with mode 0644, as
    // limited by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return make_error(os_error_text(errno));
    }
    int error = 0;
    // Short writes are continued from where they stopped, until everything is written or an error
    // occurs.
    for (std::size_t written = 0; written < text.size() && !error;) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            error = errno;
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    // A failing close is reported only when no write failed before it.
    if (::close(fd) != 0 && !error) {
        error = errno;
    }
    if (error) {
        return make_error(os_error_text(error));
    }
    return {};
}

}  // namespace

// Three escapes are applied in order: shell-like quoting, doubling '%' for field codes, then the
// string escapes a reader undoes first. For example, /a$b becomes "/a\$b", and then "/a\\$b" once
// the backslash is escaped; /50% becomes "/50%%".
std::string desktop_exec_value(std::string_view program) {
    // Quoting: inside double quotes, a backslash goes before '"', '`', '$' and '\'.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // Field codes: a literal '%' is written twice.
    std::string with_percents;
    for (char c : quoted) {
        with_percents.push_back(c);
        if (c == '%') {
            with_percents.push_back('%');
        }
    }
    // The value is a string, whose own escapes a reader undoes before the quoting.
    std::string value;
    for (char c : with_percents) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value.push_back(c);
        }
    }
    return value;
}

// The login argument follows the quoted program after a space, unquoted.
std::string autostart_entry(std::string_view program, std::string_view name) {
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    entry.append(name).append("\nExec=").append(desktop_exec_value(program));
    entry.append(" ").append(LOGIN_START_ARGUMENT).append("\nTerminal=false\n");
    return entry;
}

// The result is empty when the link cannot be read, and enable() then refuses.
std::string running_program_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // The shell program is started through its front, which hands later starts over quickly;
    // the desktop is given the front.
    if (path.filename() == SHELL_PROGRAM_NAME) {
        auto front = path.parent_path() / FRONT_PROGRAM_NAME;
        // The front replaces the shell program only if it lies beside it and is executable.
        if (::access(front.c_str(), X_OK) == 0) {
            return front.string();
        }
    }
    return path.string();
}

XdgAutostart::XdgAutostart()
    : XdgAutostart(
          []() -> Result<std::filesystem::path> {
              auto config = roaming_app_data_dir();
              if (!config) {
                  return config.failure();
              }
              return *config / "autostart";
          },
          running_program_path()) {}

XdgAutostart::XdgAutostart(FolderLookup folder, std::string program)
    : m_folder(std::move(folder)), m_program(std::move(program)) {}

// The folder is looked up afresh on every call, and a failed lookup is passed on unchanged.
Result<std::filesystem::path> XdgAutostart::entry_path() const {
    auto folder = m_folder();
    if (!folder) {
        return folder.failure();
    }
    return *folder / AUTOSTART_ENTRY_NAME;
}

Result<bool> XdgAutostart::is_enabled() {
    auto path = entry_path();
    if (!path) {
        return path.failure();
    }
    bool missing = false;
    auto text = read_whole(*path, missing);
    if (!text) {
        if (missing) {
            return false;
        }
        return text.failure();
    }
    // An entry that exists counts as enabled unless it is hidden.
    return !entry_is_hidden(*text);
}

Result<void> XdgAutostart::enable() {
    auto path = entry_path();
    if (!path) {
        return path.failure();
    }
    // The folder lookup is checked first, so its failure is the one reported when both fail.
    if (m_program.empty()) {
        return make_error("the program's own path is unknown");
    }
    std::error_code error;
    // Folders that already exist are not an error here.
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) {
        return make_error(os_error_text(error.value()));
    }
    return write_whole(*path, autostart_entry(m_program, PRODUCT_NAME));
}

Result<void> XdgAutostart::disable() {
    auto path = entry_path();
    if (!path) {
        return path.failure();
    }
    // An entry or folder that is already absent counts as disabled, and this succeeds.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        return make_error(os_error_text(errno));
    }
    return {};
}

}  // namespace kestrova::host::gtk
