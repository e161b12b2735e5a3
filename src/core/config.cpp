// config.json: where it lives, loading with a fallback to the defaults, saving by whole-file
// replacement, and patches from pages.

#include "src/core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <sstream>
#include <system_error>

#include "host/known_folders.h"
#include "host/shell_names.h"
#include "support/file_descriptor.h"
#include "support/os_error.h"

namespace kestrova {
namespace {

// Removes the temporary file unless it was renamed into place.
class TemporaryPath {
public:
    explicit TemporaryPath(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TemporaryPath() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    std::filesystem::path m_path;
};

// Temporary files are named "." + the target's name + "." + lower-case hex digits + ".tmp".
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

bool is_temporary_of(std::string_view name, std::string_view target_name) {
    const std::string prefix = "." + std::string(target_name) + ".";
    if (!name.starts_with(prefix) || !name.ends_with(TEMPORARY_SUFFIX)) return false;
    const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - TEMPORARY_SUFFIX.size());
    return !digits.empty() && digits.size() <= 16 && std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Only regular files named as ours are removed.
void remove_temporaries_of(const std::filesystem::path& target) {
    std::error_code error;
    const auto target_name = target.filename().string();
    for (std::filesystem::directory_iterator it(target.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        std::error_code ignored;
        if (is_temporary_of(name, target_name) && it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
            ::unlink(it->path().c_str());
        }
    }
}

// Creates a new file with a random name beside `target`; returns its descriptor and path.
std::pair<int, std::filesystem::path> create_temporary_beside(const std::filesystem::path& target) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::ostringstream name;
        name << '.' << target.filename().string() << '.' << std::hex << random() << random() << TEMPORARY_SUFFIX;
        auto path = target.parent_path() / name.str();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return {fd < 0 ? -errno : fd, path};
    }
    return {-EEXIST, {}};
}

// Replaces `target` with `bytes` so that readers see either the old or the new complete
// file, even when this process dies part way: write a temporary file in the same folder,
// flush it to disk, then rename it over the target. Returns 0 or an errno value.
int replace_file(const std::filesystem::path& target, std::string_view bytes) {
    // A file the user made read-only is refused as an in-place write would refuse it,
    // rather than silently replaced by the rename.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return errno;
        ::close(probe);
    }

    auto [fd_or_error, temporary_path] = create_temporary_beside(target);
    if (fd_or_error < 0) return -fd_or_error;
    FileDescriptor fd(fd_or_error);
    TemporaryPath temporary(temporary_path);

    if (exists) ::fchmod(fd.get(), existing.st_mode & 07777);
    if (int error = write_all(fd.get(), bytes)) return error;
    if (::fsync(fd.get()) != 0) return errno;
    if (int error = fd.close()) return error;
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) return errno;
    temporary.release();
    return 0;
}

}  // namespace

ConfigStore::ConfigStore(host::EventSink& events) : ConfigStore([] { return host::app_config_dir(); }, events) {}

ConfigStore::ConfigStore(ConfigDirLookup config_dir, host::EventSink& events)
    : m_config_dir(std::move(config_dir)), m_events(events) {}

Result<std::filesystem::path> shell_config_path(const ConfigStore& store) {
    auto folder = store.config_dir();
    if (!folder) return make_error("config dir unavailable: " + folder.error());
    return *folder / "config.json";
}

ShellConfig load_shell_config(const ConfigStore& store) {
    auto path = shell_config_path(store);
    if (!path) return {};
    auto text = read_regular_file(path->c_str());
    if (!text) return {};
    auto config = read_shell_config_json(*text);
    if (!config) return {};
    return std::move(*config);
}

Result<void> save_shell_config(const ConfigStore& store, const ShellConfig& config) {
    auto path = shell_config_path(store);
    if (!path) return path.failure();

    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) return make_error("could not create config dir: " + os_error_text(error.value()));

    auto text = write_shell_config_file(config);
    if (!text) return make_error("could not serialize config: " + text.error());

    {
        std::lock_guard lock(store.save_mutex());
        if (int code = replace_file(*path, *text)) return make_error("could not write config: " + os_error_text(code));
    }

    // The page learns of the save on a best-effort basis; a failure here changes nothing.
    if (auto payload = write_shell_config_json(config)) {
        try {
            store.events().emit_to(SHELL_VIEW, CONFIG_EVENT, *payload);
        } catch (...) {
        }
    }
    return {};
}

void remove_stale_config_temporaries(const ConfigStore& store) {
    auto path = shell_config_path(store);
    if (!path) return;
    // A save holds the lock from making its temporary file until it is renamed or removed, so
    // what is found under the lock belongs to no save of this process: an earlier process was
    // killed part way through one.
    std::lock_guard lock(store.save_mutex());
    remove_temporaries_of(*path);
}

Result<ShellConfig> patch_shell_config(const ShellConfig& current, const json::Value& patch) {
    if (!patch.is_object()) return make_error("patch must be an object");
    json::Value object = shell_config_to_value(current);
    // json::Value keeps members in ascending key order, so both walks below follow it.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const auto& key = it.key();
        if (std::find(PATCH_IGNORED_KEYS.begin(), PATCH_IGNORED_KEYS.end(), key) != PATCH_IGNORED_KEYS.end()) continue;
        auto slot = object.find(key);
        if (slot == object.end()) continue;
        *slot = it.value();
    }
    auto patched = shell_config_from_value(object);
    if (!patched) return make_error("invalid settings: " + patched.error());
    return std::move(*patched);
}

ShellConfig clone_shell_config(const ShellConfig& config) { return config; }

}  // namespace kestrova
