#pragma once

// Root may write any file, so a test of a permission failure runs its body as an unprivileged
// user when the tests run as root.

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kestrova::testing {

// Hands `owned` (and everything in it) to the user "nobody" and runs `body` in a child process
// as that user; returns what `body` returned. Runs `body` directly when not root.
inline std::string run_unprivileged(const std::filesystem::path& owned, const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    const uid_t nobody = 65534;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(owned)) {
        (void)::chown(entry.path().c_str(), nobody, nobody);
    }
    (void)::chown(owned.c_str(), nobody, nobody);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string out;
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            out = "could not drop privileges";
        else if (::access(owned.c_str(), W_OK | X_OK) != 0)
            out = "the unprivileged user cannot reach " + owned.string();
        else
            out = body();
        (void)!::write(pipe_fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return out;
}

}  // namespace kestrova::testing
