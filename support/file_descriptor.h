#pragma once

// A file descriptor closed on every path out, and the whole-file reads and writes built on
// it. Failures are errno values (0 for none), so callers word them with os_error_text.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now and reports close's own error, which can carry a deferred write failure.
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// Opens `path` with O_CLOEXEC added, again when a signal cut the call short. The error is
// 0 when `descriptor` holds the file.
struct OpenedFile {
    FileDescriptor descriptor;
    int error = 0;
};

inline OpenedFile open_file(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0) return {FileDescriptor(fd), 0};
        if (errno != EINTR) return {FileDescriptor(), errno};
    }
}

// Appends the rest of the file to `out`.
inline int read_all(int fd, std::string& out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

inline int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// A path opened for reading without waiting, so that a FIFO put in a file's place cannot hold
// the caller, and described by the descriptor itself: what was checked is what gets read,
// whatever the path names a moment later. `error` is 0 when `descriptor` holds it.
struct OpenedForReading {
    FileDescriptor descriptor;
    int error = 0;
    bool regular = false;
    std::uint64_t size = 0;
};

inline OpenedForReading open_for_reading(const char* path) {
    OpenedFile file = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (file.error != 0) return {FileDescriptor(), file.error};
    struct stat info {};
    if (::fstat(file.descriptor.get(), &info) != 0) return {FileDescriptor(), errno};
    return {std::move(file.descriptor), 0, S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

// Appends the rest of the file to `out` while it holds at most `limit` bytes in all. `too_long`
// tells that the file went on past the limit (it may have grown since it was measured).
struct CappedRead {
    int error = 0;
    bool too_long = false;
};

inline CappedRead read_capped(int fd, std::string& out, std::size_t limit) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, false};
        }
        if (static_cast<std::size_t>(n) > limit - out.size()) return {0, true};
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// The whole content of a regular file (links followed), or nothing when anything else stands
// there, a read fails or it is longer than `limit`. A device is never read.
inline std::optional<std::string> read_regular_file(const char* path,
                                                    std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    OpenedForReading file = open_for_reading(path);
    if (file.error != 0 || !file.regular) return std::nullopt;
    std::string text;
    const CappedRead read = read_capped(file.descriptor.get(), text, limit);
    if (read.error != 0 || read.too_long) return std::nullopt;
    return text;
}

}  // namespace kestrova
