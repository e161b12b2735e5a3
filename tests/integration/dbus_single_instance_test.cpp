// The single-instance service on the session bus: a later start, played by this test program
// started again, hands its command line and working folder to the first copy and learns that
// it may end; without a session bus a start runs alone. The program's front, which hands later
// starts over before the shell program is loaded, runs against copies played on a bus of the
// test's own.

#include "host/gtk/dbus_single_instance.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/hand_over.h"
#include "host/gtk/owned.h"
#include "src/core/identity.h"
#include "tests/unit/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrova::host::gtk {
namespace {

// A later start's command line, bytes that are not UTF-8 included.
const std::vector<std::string> LATER_ARGUMENTS = {"/usr/bin/kestrova", "kestrova://capture?title=x", "bad\xff byte"};

// When started as a later start, this program claims the name given in the environment and
// ends at once: 0 when it was handed over, 3 when it came first, 4 when alone, 6 when the
// running copy did not answer (the reason on standard output).
const bool PLAYED_LATER_START = [] {
    const char* id = std::getenv("KESTROVA_LATER_START_ID");
    if (!id) {
        return false;
    }
    DBusSingleInstance later(id);
    const InstanceClaim claim = later.claim(LATER_ARGUMENTS, "/srv/later\xfe", {});
    std::fputs(claim.detail.c_str(), stdout);
    std::fflush(stdout);
    switch (claim.role) {
    case InstanceClaim::Role::Forwarded: std::_Exit(0);
    case InstanceClaim::Role::First: std::_Exit(3);
    case InstanceClaim::Role::Alone: std::_Exit(4);
    case InstanceClaim::Role::Unanswered: std::_Exit(6);
    }
    std::_Exit(5);
}();

struct LaterStart {
    int status = -1;
    std::string output;
};

// This program's environment with the `given` variables set.
std::vector<std::string> environment_with(const std::vector<std::string>& given) {
    std::vector<std::string> env = given;
    for (char** entry = environ; *entry; ++entry) {
        const std::string inherited(*entry);
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const auto& set : given) {
            replaced = replaced || set.rfind(name, 0) == 0;
        }
        if (!replaced) {
            env.push_back(inherited);
        }
    }
    return env;
}

// A started program whose standard output or error goes into a pipe.
struct PipedChild {
    pid_t pid = 0;
    int read_end = -1;  // the caller's to close
};

// Starts `arguments` (the program first) with the environment `env` and its descriptor `fd`
// going into a pipe; nothing when it could not be started.
std::optional<PipedChild> spawn_piped(std::vector<std::string> arguments, std::vector<std::string> env, int fd) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], fd);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (!spawned) {
        ::close(pipe_ends[0]);
        return std::nullopt;
    }
    return PipedChild{pid, pipe_ends[0]};
}

// Everything left to read from `fd`, which is closed after.
std::string read_to_end(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Starts this program as a later start and runs the main context until it has ended.
LaterStart play_later_start(const std::string& id, std::vector<std::string> extra_env = {}) {
    extra_env.insert(extra_env.begin(), "KESTROVA_LATER_START_ID=" + id);
    LaterStart result;
    const auto child = spawn_piped({"/proc/self/exe"}, environment_with(extra_env), STDOUT_FILENO);
    if (!child) {
        return result;
    }
    const pid_t pid = child->pid;
    // The first copy answers on this thread's main context while the later start waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.output = read_to_end(child->read_end);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string test_application_id() { return "com.kestrova.desktop.test" + std::to_string(::getpid()); }

TEST(DBusSingleInstance, a_later_start_hands_its_command_line_to_the_first_copy_and_ends) {
    ASSERT_FALSE(PLAYED_LATER_START);
    const std::string id = test_application_id();
    DBusSingleInstance first(id);
    std::vector<SecondStart> heard;
    const InstanceClaim claim =
        first.claim({"/usr/bin/kestrova"}, "/", [&](SecondStart start) { heard.push_back(std::move(start)); });
    ASSERT_EQ(claim.role, InstanceClaim::Role::First) << claim.detail;

    for (int round = 1; round <= 2; ++round) {
        const LaterStart later = play_later_start(id);
        EXPECT_EQ(later.status, 0) << later.output;
        ASSERT_EQ(heard.size(), static_cast<std::size_t>(round));
        EXPECT_EQ(heard.back().arguments,
                  (std::vector<std::string>{"/usr/bin/kestrova", "kestrova://capture?title=x", "bad\uFFFD byte"}));
        EXPECT_EQ(heard.back().working_folder, "/srv/later\uFFFD");
    }
}

TEST(DBusSingleInstance, a_start_without_a_session_bus_runs_alone_and_says_why) {
    const LaterStart later =
        play_later_start(test_application_id() + "x", {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    EXPECT_EQ(later.status, 4);
    EXPECT_EQ(later.output.rfind("no session bus: ", 0), 0u) << later.output;
}

// A running copy played by a connection of its own, which owns the name and does with the
// calls it gets what the test says.
class PlayedCopy {
public:
    using Filter = GDBusMessage* (*)(GDBusConnection*, GDBusMessage*, gboolean, gpointer);

    // On the session bus unless given the address of another.
    PlayedCopy(const std::string& id, Filter filter, const std::string& bus_address = {}) : m_id(id) {
        GError* error = nullptr;
        GCharPtr address(bus_address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                                             : g_strdup(bus_address.c_str()));
        if (address) {
            m_connection = g_dbus_connection_new_for_address_sync(
                address.get(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        }
        if (!m_connection) {
            ADD_FAILURE() << (error ? error->message : "no bus");
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_add_filter(m_connection, filter, nullptr, nullptr);
        m_owned = call_bus("RequestName", g_variant_new("(su)", id.c_str(), 4u)) == 1;
    }
    ~PlayedCopy() {
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }

    bool owns_name() const { return m_owned; }
    // Gives the name up, as a copy that ends does.
    void release_name() { (void)call_bus("ReleaseName", g_variant_new("(s)", m_id.c_str())); }

private:
    guint32 call_bus(const char* method, GVariant* parameters) {
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        return answer;
    }

    std::string m_id;
    GDBusConnection* m_connection = nullptr;
    bool m_owned = false;
};

bool is_incoming_call(GDBusMessage* message, gboolean incoming) {
    return incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL;
}

// Takes every call and never answers, as a copy whose main loop is stuck.
GDBusMessage* never_answer(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (is_incoming_call(message, incoming)) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

// Ends (leaves the bus) on the first call it gets, without answering it.
GDBusMessage* end_on_call(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
    if (is_incoming_call(message, incoming)) {
        g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

GDBusMessage* pass(GDBusConnection*, GDBusMessage* message, gboolean, gpointer) { return message; }

TEST(DBusSingleInstance, a_copy_that_never_answers_keeps_a_later_start_from_running) {
    const std::string id = test_application_id() + ".stuck";
    PlayedCopy stuck(id, &never_answer);
    ASSERT_TRUE(stuck.owns_name());
    DBusSingleInstance later(id, ClaimOptions{std::chrono::milliseconds(300), {}});
    const InstanceClaim claim = later.claim({"/usr/bin/kestrova"}, "/", {});
    EXPECT_EQ(claim.role, InstanceClaim::Role::Unanswered) << claim.detail;
    EXPECT_EQ(claim.detail, "Timeout was reached");
}

// The running copy goes away at each point of a later start's hand-over: the later start then
// becomes the running copy itself.
TEST(DBusSingleInstance, a_copy_that_ends_during_the_hand_over_is_replaced_by_the_later_start) {
    struct Case {
        const char* name;
        PlayedCopy::Filter filter;
        bool released_before_the_call;
    };
    const Case cases[] = {
        {"ends between the name found taken and the call", &pass, true},
        {"ends while the call waits for its answer", &end_on_call, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string id = test_application_id() + ".ending" + std::to_string(++round);
        PlayedCopy ending(id, c.filter);
        ASSERT_TRUE(ending.owns_name()) << c.name;
        int taken = 0;
        ClaimOptions options;
        options.name_taken = [&] {
            ++taken;
            if (c.released_before_the_call) {
                ending.release_name();
            }
        };
        DBusSingleInstance later(id, options);
        const InstanceClaim claim = later.claim({"/usr/bin/kestrova"}, "/", {});
        EXPECT_EQ(claim.role, InstanceClaim::Role::First) << c.name << ": " << claim.detail;
        EXPECT_EQ(taken, 1) << c.name;
    }
}

TEST(DBusSingleInstance, the_object_path_follows_the_application_id) {
    EXPECT_EQ(object_path_for("com.kestrova.desktop"), "/com/kestrova/desktop");
}

// ---- the program's front ---------------------------------------------------------------------

#ifdef KESTROVA_PROGRAM

namespace fs = std::filesystem;

// A session bus of the test's own, so the program's real name is free whatever else runs.
// Everything is allowed on it but what `refused` names (bus policy rules).
class PrivateBus {
public:
    explicit PrivateBus(const std::string& refused = {}) {
        const fs::path config = m_folder.path() / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << m_folder.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/>"
                              << refused << "</policy></busconfig>\n";
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string config_argument = "--config-file=" + config.string();
        std::vector<std::string> args = {"dbus-daemon", config_argument, "--print-address=1", "--nofork"};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The daemon prints its address once it listens.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            m_address.push_back(c);
        }
        ::close(out[0]);
    }
    ~PrivateBus() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return m_address; }

private:
    testing::TempFolder m_folder;
    pid_t m_pid = -1;
    std::string m_address;
};

// The program's front copied into a folder of its own: it becomes the shell program beside
// itself, which here is a stand-in that only leaves a mark that it was started.
class FrontCopy {
public:
    FrontCopy() {
        std::error_code failed;
        fs::copy_file(KESTROVA_PROGRAM, front(), failed);
        const fs::path shell = m_folder.path() / SHELL_PROGRAM_NAME;
        std::ofstream(shell) << "#!/bin/sh\ntouch \"$0.started\"\n";
        fs::permissions(shell, fs::perms::owner_exec, fs::perm_options::add, failed);
    }

    fs::path front() const { return m_folder.path() / FRONT_PROGRAM_NAME; }
    bool shell_started() const { return fs::exists(m_folder.path() / (std::string(SHELL_PROGRAM_NAME) + ".started")); }

    struct Ended {
        int status = -1;
        std::chrono::milliseconds took{0};
        std::string errors;
    };

    // Runs the front with one argument on the bus at `bus_address` to its end.
    Ended run(const std::string& bus_address) const {
        Ended ended;
        const auto started = std::chrono::steady_clock::now();
        const auto child = spawn_piped({front().string(), "kestrova://nowhere"},
                                       environment_with({"DBUS_SESSION_BUS_ADDRESS=" + bus_address}), STDERR_FILENO);
        if (!child) {
            return ended;
        }
        ended.errors = read_to_end(child->read_end);
        int status = 0;
        ::waitpid(child->pid, &status, 0);
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ended.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        return ended;
    }

private:
    testing::TempFolder m_folder;
};

// A stuck copy makes the later start give up once its wait is over; starting the shell program
// would only wait for the same copy again.
TEST(ProgramFront, a_later_start_gives_up_on_a_stuck_copy_after_one_wait) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    PlayedCopy stuck(std::string(APP_IDENTIFIER), &never_answer, bus.address());
    ASSERT_TRUE(stuck.owns_name());
    const FrontCopy front;
    const FrontCopy::Ended later = front.run(bus.address());
    EXPECT_EQ(later.status, 1);
    EXPECT_LT(later.took, FORWARD_TIMEOUT * 3 / 2);
    EXPECT_FALSE(front.shell_started());
    EXPECT_EQ(later.errors, "[kestrova] Kestrova is running already but did not answer: Timeout was reached\n");
}

// A copy holds the name but its answer failed, and the bus will not say who owns the name: in
// doubt, the later start does not become a second copy.
TEST(ProgramFront, a_bus_that_will_not_say_who_owns_the_name_makes_no_second_copy) {
    PrivateBus bus(R"(<deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus")"
                   R"( send_member="NameHasOwner"/>)");
    ASSERT_FALSE(bus.address().empty());
    // It offers no command-line method, so its answer is an error, at once.
    PlayedCopy failing(std::string(APP_IDENTIFIER), &pass, bus.address());
    ASSERT_TRUE(failing.owns_name());
    const FrontCopy front;
    const FrontCopy::Ended later = front.run(bus.address());
    EXPECT_EQ(later.status, 1);
    EXPECT_FALSE(front.shell_started());
    EXPECT_EQ(later.errors.rfind("[kestrova] Kestrova is running already but did not answer: ", 0), 0u) << later.errors;
}

#endif

}  // namespace
}  // namespace kestrova::host::gtk
