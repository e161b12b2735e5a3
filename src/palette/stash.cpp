/*
 * Turns pasted data, which arrives as base64 with no path of its own, into a real file in the
 * per-user stash folder, and deletes stash files once they are no longer needed. stash_pasted_file
 * decodes and checks the data, creates the folder, sweeps old files from it, writes the bytes
 * under a time-prefixed name and describes the file through path_info. sweep_stash and
 * remove_if_stash_file only ever unlink, so a folder is never removed, and each ignores its own
 * failures.
 */
#include "src/palette/stash.h"

#include "src/palette/file_commands.h"
#include "src/palette/file_types.h"
#include "support/file_descriptor.h"
#include "support/os_error.h"
#include "support/text/base64.h"
#include "support/text/utf8.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kestrova {
namespace {

// Adds the whole seconds and the nanoseconds of st_mtim, then truncates to the clock's resolution:
// 5 s and 250000000 ns give 5.25 s.
std::chrono::system_clock::time_point last_write_time(const struct stat& info) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Writes the whole of `bytes` to a file created or replaced at `path`; the system's text on
// failure.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_TRUNC makes a file that already has this name be replaced whole, so no tail of older,
    // longer content survives.
    OpenedFile file = open_file(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file.error != 0) {
        return make_error(os_error_text(file.error));
    }
    // The descriptor is closed even after a failed write; a close error is reported only when the
    // write succeeded, so the first failure is the one kept.
    int error = write_all(file.descriptor.get(), bytes);
    const int closed = file.descriptor.close();
    if (error == 0) {
        error = closed;
    }
    if (error != 0) {
        return make_error(os_error_text(error));
    }
    return {};
}

}  // namespace

Result<std::filesystem::path> stash_dir(const host::EnvironmentLookup& env) {
    auto cache = host::app_cache_dir(env);
    if (!cache) {
        return make_error("no cache dir: " + cache.error());
    }
    return *cache / "pasted";
}

void sweep_stash(const std::filesystem::path& folder) {
    std::error_code error;
    // A missing or unreadable folder leaves nothing to sweep, and the paste still goes on.
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return;
    }
    for (const auto& entry : entries) {
        struct stat info {};
        // lstat judges a link by its own time rather than its target's, and unlink then removes
        // only the link.
        if (::lstat(entry.path().c_str(), &info) != 0) {
            continue;
        }
        // A time in the future counts as new.
        if (std::chrono::system_clock::now() - last_write_time(info) > STASH_MAX_AGE) {
            // unlink never removes a folder.
            (void)::unlink(entry.path().c_str());
        }
    }
}

void remove_if_stash_file(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    // Both paths are resolved the same way, so the parent comparison holds even for relative paths
    // or paths through links.
    const auto file = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) {
        return;
    }
    const auto stash = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
    if (error || file.parent_path() != stash) {
        return;
    }
    // The resolved path is checked without following links again, so only a regular file is
    // unlinked.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) && !error) {
        (void)::unlink(file.c_str());
    }
}

Result<nlohmann::json> stash_pasted_file(std::string_view name, std::string_view mime, std::string_view data,
                                         const host::EnvironmentLookup& env) {
    auto folder = stash_dir(env);
    if (!folder) {
        return folder.failure();
    }
    // Surrounding white space is trimmed before decoding; data that decodes to nothing is caught
    // on its own below.
    auto bytes = text::decode_base64(text::trim_white_space(data));
    if (!bytes) {
        return make_error("pasted data invalid: " + bytes.error());
    }
    if (bytes->empty()) {
        return make_error("pasted file is empty");
    }
    // The comparison is strict, so a file of exactly UPLOAD_MAX_BYTES (52428800 bytes) is still
    // accepted.
    if (bytes->size() > UPLOAD_MAX_BYTES) {
        return make_error("pasted file is larger than 50 MB");
    }
    // Any directory part is dropped at either separator, so "a/b\c.png" is kept as "c.png"; with
    // no last component, the name falls back to one chosen by the MIME type.
    const std::string chosen(last_component(name, Separators::SlashAndBackslash)
                                 .value_or(is_image_mime(mime) ? "pasted-image.png" : "pasted-file"));
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Clamped at 0, so a clock set before the epoch never puts a minus sign into the prefix.
    const auto ms =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());

    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) {
        return make_error("stash dir: " + os_error_text(error.value()));
    }
    // Every paste sweeps the folder before its own file is written.
    sweep_stash(*folder);

    // At 1000 ms and "c.png" the path ends in "1000-c.png"; the time prefix keeps repeated pastes
    // of one name apart.
    const std::filesystem::path path = *folder / (std::to_string(ms) + "-" + chosen);
    // The system cannot take a name with a NUL; cutting it there would write another file.
    if (chosen.find('\0') != std::string::npos) {
        return make_error("stash write: " + os_error_text(EINVAL));
    }
    if (auto written = write_file(path, *bytes); !written) {
        return make_error("stash write: " + written.error());
    }
    const PathMetadata metadata{false, true, bytes->size()};
    // The file's own name, without the time prefix, is reported; it counts as an image by its MIME
    // type or by its extension.
    return path_info(path.string(), chosen, metadata, is_image_mime(mime) || is_image_extension(chosen));
}

Result<nlohmann::json> palette_stash_file(std::string_view name, std::string_view mime, std::string_view data) {
    // Uses the process's own environment to find this user's cache folder.
    return stash_pasted_file(name, mime, data, host::process_environment);
}

}  // namespace kestrova
