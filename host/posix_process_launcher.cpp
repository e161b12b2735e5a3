/*
 * Starts a program through posix_spawn with an empty signal mask, default handling for every
 * signal, and every descriptor from 3 upward closed in the child. SpawnSettings owns the spawn
 * attribute and file-action objects and destroys only those whose init succeeded; prepare must
 * return 0 before the spawn. A detached reaper thread is made before the spawn and receives the
 * child's pid through a promise, then waits on it so the exited child is reaped.
 */
#include "host/posix_process_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "support/os_error.h"

extern char** environ;

namespace kestrova::host {
namespace {

std::string system_message(int error) { return os_error_text(error); }

// The attributes and file actions of one spawn, released on every path out.
class SpawnSettings {
public:
    SpawnSettings() {
        m_attributes_ready = posix_spawnattr_init(&m_attributes) == 0;
        m_actions_ready = posix_spawn_file_actions_init(&m_actions) == 0;
    }
    ~SpawnSettings() {
        if (m_attributes_ready) posix_spawnattr_destroy(&m_attributes);
        if (m_actions_ready) posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // 0 or the error number of the step that failed.
    int prepare() {
        // Either init failing is reported as ENOMEM.
        if (!m_attributes_ready || !m_actions_ready) return ENOMEM;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        if (int failed = posix_spawnattr_setsigmask(&m_attributes, &none)) return failed;
        // Passing the full set asks for every signal to have its default disposition in the child.
        if (int failed = posix_spawnattr_setsigdefault(&m_attributes, &all)) return failed;
        if (int failed = posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
            return failed;
        // The child keeps descriptors 0, 1 and 2 and loses all others from 3 upward.
        return posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
    }

    const posix_spawnattr_t* attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
    bool m_attributes_ready = false;
    bool m_actions_ready = false;
};

}  // namespace

Result<void> PosixProcessLauncher::start_detached(const std::filesystem::path& program) {
    SpawnSettings settings;
    if (int failed = settings.prepare()) return make_error(system_message(failed));

    // The reaper exists before the child does: a child that nobody could wait for would stay
    // a zombie until the shell ends, so without a reaper nothing is started.
    std::promise<pid_t> started;
    std::thread reaper;
    try {
        // The future is moved into the thread. A pid of 0 means the spawn failed, and the thread
        // then ends without waiting.
        reaper = std::thread([child = started.get_future()]() mutable {
            const pid_t pid = child.get();
            if (pid <= 0) return;
            // Retried only on EINTR. The exit status is discarded, since nothing reads it.
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        });
    } catch (const std::system_error& error) {
        return make_error(system_message(error.code().value()));
    }
    // Nothing joins the thread; it ends once waitpid returns.
    reaper.detach();

    std::string path = program.string();
    // The program's path is the only argv entry, so the program gets no arguments. posix_spawn
    // takes the path as given, with no PATH search.
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), argv, environ);
    // Set on both outcomes. A promise destroyed without a value would make the reaper's get()
    // throw broken_promise inside the thread, and that ends the program.
    started.set_value(failed == 0 ? pid : 0);
    if (failed != 0) return make_error(system_message(failed));
    return {};
}

}  // namespace kestrova::host
