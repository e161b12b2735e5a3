// What the end-to-end tests share: the test workspace server, scenarios of steps polled on the
// main loop, and running the main window until a scenario ends.

#pragma once

#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/credential_store.h"
#include "host/gtk/gtk_host.h"
#include "src/app/host_parts.h"
#include "src/core/config.h"
#include "src/core/token_store.h"
#include "src/desktop/windows.h"
#include "support/http/client.h"

extern char** environ;

namespace kestrova::e2e {

using nlohmann::json;

// A loopback port nothing listens on (free a moment ago).
inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One line read from `fd` (without its end), up to its end or the stream's.
inline std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// The test workspace server with its control surface, keeping its records in `data` (made
// afresh, removed with it). Port 0 lets the server pick one; its address is known once started.
class TestWorkspace {
public:
    TestWorkspace(std::filesystem::path data, int port) : m_data(std::move(data)), m_port(port) {
        if (port != 0) {
            m_url = "http://127.0.0.1:" + std::to_string(port);
        }
        std::filesystem::remove_all(m_data);
        std::filesystem::create_directories(m_data);
        auto client = http::Client::create();
        if (client) {
            m_http = std::move(client).value();
        }
    }
    ~TestWorkspace() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_data, ignored);
    }
    TestWorkspace(const TestWorkspace&) = delete;
    TestWorkspace& operator=(const TestWorkspace&) = delete;

    const std::string& url() const { return m_url; }

    // Starts the server and waits until it listens; false when it did not come up.
    bool start() {
        int out[2];
        if (::pipe(out) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string port = std::to_string(m_port);
        const std::string data = m_data.string();
        const char* argv[] = {KESTROVA_WORKSPACE_BIN, "serve", "--port", port.c_str(), "--control", "--data",
                              data.c_str(),           nullptr};
        const int spawned =
            posix_spawn(&m_pid, KESTROVA_WORKSPACE_BIN, &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            m_pid = 0;
            return false;
        }
        const std::string line = read_line(out[0]);
        ::close(out[0]);
        const std::string prefix = "listening ";
        if (m_port == 0 && line.rfind(prefix, 0) == 0) {
            m_url = line.substr(prefix.size());
        }
        return !m_url.empty() && line == prefix + m_url;
    }

    // The parsed answer; a failed request gives {"error": why}.
    json call(const std::string& method, const std::string& path, std::optional<json> body = std::nullopt,
              const std::string& authorization = "") const {
        if (!m_http) {
            return json{{"error", "no HTTP client"}};
        }
        http::Request request;
        request.method = method;
        request.url = m_url + path;
        if (!authorization.empty()) {
            request.headers.push_back(http::Header{"Authorization", authorization});
        }
        if (body) {
            request.body = http::JsonBody{*body};
        }
        auto response = m_http->send(request);
        if (!response) {
            return json{{"error", response.error()}};
        }
        auto parsed = response->json();
        return parsed ? *parsed : json();
    }

    // A fresh token of a seeded user (all share the demo password), by default the demo user.
    std::string sign_in(const std::string& email = "demo@kestrova.test") const {
        return call("POST", "/api/collections/users/auth-with-password",
                    json{{"identity", email}, {"password", "kestrova-demo"}})
            .value("token", "");
    }

    // Every request the server logged, in order.
    std::vector<json> requests() const { return call("GET", "/__control/log").value("requests", json::array()); }

    std::vector<json> reports() const { return call("GET", "/__control/reports").value("reports", json::array()); }

    int count(const std::function<bool(const json&)>& match) const {
        int n = 0;
        for (const auto& entry : requests()) {
            n += match(entry);
        }
        return n;
    }

private:
    std::filesystem::path m_data;
    int m_port;
    std::string m_url;
    pid_t m_pid = 0;
    std::shared_ptr<http::Client> m_http;
};

// Whatever session item the keyring holds, for any workspace; nothing when none is stored
// (or it cannot be read).
inline std::optional<host::StoredSecret> stored_item(host::CredentialStore& keyring) {
    auto got = keyring.get(TOKEN_SERVICE, TOKEN_ACCOUNT);
    if (got) {
        return *got;
    }
    return std::nullopt;
}

// A child process, ended with SIGTERM when dropped.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, int stdout_fd = -1,
          int stdin_fd = -1) {
        // The given variables replace inherited ones of the same name.
        std::vector<std::string> env = extra_env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string inherited(*entry);
            const auto name = inherited.substr(0, inherited.find('=') + 1);
            bool replaced = false;
            for (const auto& given : extra_env) {
                replaced = replaced || given.rfind(name, 0) == 0;
            }
            if (!replaced) {
                env.push_back(inherited);
            }
        }
        std::vector<char*> argv;
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& entry : env) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdout_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
        }
        if (stdin_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
        }
        if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Waits up to `limit` for the child to end by itself; its exit status, or nothing when it
    // is still running or was ended by a signal.
    std::optional<int> wait_for_exit(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
    }

private:
    pid_t m_pid = 0;
};

// Starts a helper that prints one line once it is ready; the helper, or nothing when it did
// not start or printed something else.
inline std::unique_ptr<Child> start_announcing(const std::vector<std::string>& args, const std::string& announcement,
                                               const std::vector<std::string>& env = {}) {
    int out[2];
    if (::pipe(out) != 0) {
        return nullptr;
    }
    ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    auto child = std::make_unique<Child>(args, env, out[1]);
    ::close(out[1]);
    const std::string line = read_line(out[0]);
    ::close(out[0]);
    if (!child->started() || line != announcement) {
        return nullptr;
    }
    return child;
}

// Runs a program found on the PATH to its end; its standard output, or nothing when it could
// not start or exited with a failure.
inline std::optional<std::string> run_for_output(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (spawned) {
        ::waitpid(pid, &status, 0);
    }
    if (!spawned || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

// Runs xdotool and returns what it printed; nothing when it failed.
inline std::optional<std::string> xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_for_output(std::move(args));
}

// What a finished program printed on its two streams, and whether it exited with success.
struct Finished {
    bool succeeded = false;
    std::string out;
    std::string err;
};

inline Finished run_to_end(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (::pipe(out) != 0) {
        return {};
    }
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Finished finished;
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&finished.out, &finished.err};
    int open = 2;
    while (open > 0 && ::poll(streams, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                streams[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (spawned) {
        ::waitpid(pid, &status, 0);
    }
    finished.succeeded = spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return finished;
}

// An xdotool query (a window search, the focus, a geometry); nothing when it found nothing.
// A query walks windows that other programs may destroy meanwhile, and xdotool gives up on the
// X error (BadWindow) that this raises: that is no answer, so the query is made again.
inline std::optional<std::string> xdotool_query(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    for (int attempt = 0; attempt < 20; ++attempt) {
        Finished finished = run_to_end(args);
        if (finished.succeeded) {
            return std::move(finished.out);
        }
        if (finished.err.find("X Error") == std::string::npos) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// The titles of the program's windows.
inline constexpr const char* MAIN_TITLE = "Kestrova";
inline constexpr const char* PALETTE_TITLE = "Quick Capture";

inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Whether the window lies at least partly on the display. One mapped beyond it (as the palette
// is while its page paints unseen) shows nothing to the user.
inline bool on_display(const std::string& window) {
    const auto display = xdotool_query({"getdisplaygeometry"});
    const auto geometry = xdotool_query({"getwindowgeometry", "--shell", window});
    if (!display || !geometry) {
        return false;
    }
    int display_width = 0;
    int display_height = 0;
    if (std::sscanf(display->c_str(), "%d %d", &display_width, &display_height) != 2) {
        return false;
    }
    int x = 0, y = 0, width = 0, height = 0;
    std::istringstream lines(*geometry);
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "X=%d", &x);
        std::sscanf(line.c_str(), "Y=%d", &y);
        std::sscanf(line.c_str(), "WIDTH=%d", &width);
        std::sscanf(line.c_str(), "HEIGHT=%d", &height);
    }
    return x < display_width && y < display_height && x + width > 0 && y + height > 0;
}

// The first window of process `pid` whose title is exactly `title`, if it is mapped on the display.
inline std::string window_of(pid_t pid, const std::string& title) {
    const auto found =
        xdotool_query({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + title + "$"});
    std::istringstream windows(found.value_or(""));
    for (std::string window; std::getline(windows, window);) {
        if (!window.empty() && on_display(window)) {
            return window;
        }
    }
    return "";
}

// The program's window titled `title`, mapped or not.
inline std::string any_window_of(pid_t pid, const std::string& title) {
    return first_line(
        xdotool_query({"search", "--all", "--pid", std::to_string(pid), "--name", "^" + title + "$"}).value_or(""));
}

// The first viewable window on the display titled exactly `title`, whoever made it.
inline std::string visible_window_named(const std::string& title) {
    return first_line(xdotool_query({"search", "--onlyvisible", "--name", "^" + title + "$"}).value_or(""));
}

inline std::string focused_window() { return first_line(xdotool_query({"getwindowfocus"}).value_or("")); }

// Waits until `find` gives a window, then gives it the keyboard focus and waits until it has it.
// A window can take the focus only once it is viewable (else X answers BadMatch), and it may be
// unmapped again meanwhile, so each try looks it up anew.
inline bool focus_when_shown(const std::function<std::string()>& find, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string window = find();
        if (!window.empty()) {
            (void)xdotool({"windowfocus", window});
            if (focused_window() == window) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a window is on the screen and its size.
inline std::optional<Place> geometry(const std::string& window) {
    std::istringstream shell(xdotool_query({"getwindowgeometry", "--shell", window}).value_or(""));
    Place place;
    int found = 0;
    for (std::string line; std::getline(shell, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const int value = std::stoi(line.substr(equals + 1));
        if (key == "X") place.x = value, ++found;
        if (key == "Y") place.y = value, ++found;
        if (key == "WIDTH") place.width = value, ++found;
        if (key == "HEIGHT") place.height = value, ++found;
    }
    return found == 4 ? std::optional<Place>(place) : std::nullopt;
}

// The folders a run of the program keeps its files in, under a fresh temporary folder removed
// with this: settings (config.json), data and cache.
class ProgramHome {
public:
    explicit ProgramHome(const std::string& name)
        : m_root(std::filesystem::temp_directory_path() / ("kestrova-e2e-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(config_dir());
        std::filesystem::create_directories(m_root / "data");
        std::filesystem::create_directories(m_root / "cache");
    }
    ~ProgramHome() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path config_dir() const { return m_root / "config" / "com.kestrova.desktop"; }

    // The variables that point the program at these folders.
    std::vector<std::string> environment() const {
        return {"XDG_CONFIG_HOME=" + (m_root / "config").string(), "XDG_DATA_HOME=" + (m_root / "data").string(),
                "XDG_CACHE_HOME=" + (m_root / "cache").string()};
    }

    void write_config(const ShellConfig& config) const {
        std::ofstream(config_dir() / "config.json") << *write_shell_config_file(config);
    }
    // config.json as it is now; nothing when it is missing or does not read.
    std::optional<ShellConfig> saved() const {
        std::ifstream in(config_dir() / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        auto config = read_shell_config_json(text.str());
        return config ? std::optional<ShellConfig>(*config) : std::nullopt;
    }

private:
    std::filesystem::path m_root;
};

// Polls `done` every `every` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit,
                       std::chrono::milliseconds every = std::chrono::milliseconds(250)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(every);
    }
    return done();
}

// The real program with the probe's one addition (tests/e2e/page_probe.cpp): it evaluates the
// scripts written to its standard input and answers "@dialogs" on its standard output. Ended
// with SIGTERM when dropped.
class ProbeProgram {
public:
    ProbeProgram(const std::vector<std::string>& command, const std::vector<std::string>& env) {
        int input[2];
        int output[2];
        if (::pipe(input) != 0) {
            return;
        }
        if (::pipe(output) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        ::fcntl(input[1], F_SETFD, FD_CLOEXEC);
        ::fcntl(output[0], F_SETFD, FD_CLOEXEC);
        m_child = std::make_unique<Child>(command, env, output[1], input[0]);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~ProbeProgram() {
        m_child.reset();
        if (m_input >= 0) ::close(m_input);
        if (m_output >= 0) ::close(m_output);
    }
    ProbeProgram(const ProbeProgram&) = delete;
    ProbeProgram& operator=(const ProbeProgram&) = delete;

    bool started() const { return m_child && m_child->started() && m_input >= 0; }
    pid_t pid() const { return m_child->pid(); }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Evaluates a one-line script in the view labelled `view`.
    bool evaluate(const std::string& view, const std::string& script) { return send(view + "\t" + script); }

    // The value of a page expression (a promise is awaited) as the page posted it to the
    // workspace's reports, or {"error": text}; null when no answer came.
    json query(const TestWorkspace& workspace, const std::string& view, const std::string& expression) {
        const std::string tag = "q" + std::to_string(++m_queries);
        evaluate(view, "(async () => { let value; try { value = await (" + expression +
                           "); } catch (e) { value = {error: String(e)}; } await fetch('" + workspace.url() +
                           "/__control/reports', {method: 'POST', body: JSON.stringify({probe: '" + tag +
                           "', value: value === undefined ? null : value})}); })()");
        json found;
        (void)eventually(
            [&] {
                for (const auto& report : workspace.reports()) {
                    if (report.value("probe", "") == tag) {
                        found = report["value"];
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(20));
        return found;
    }

    // Asks for a page expression until it gives `expected`; the last value otherwise.
    json wait_for(const TestWorkspace& workspace, const std::string& view, const std::string& expression,
                  const json& expected, std::chrono::seconds limit) {
        json last;
        (void)eventually(
            [&] {
                last = query(workspace, view, expression);
                return last == expected;
            },
            limit);
        return last;
    }

    // The message dialogs open now, each {"title", "text"}.
    json dialogs() {
        send("@dialogs");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                const std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return json::parse(line, nullptr, false);
            }
            pollfd ready{m_output, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(m_output, chunk, sizeof chunk);
                if (n <= 0) break;
                m_buffer.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return json();
    }

private:
    std::unique_ptr<Child> m_child;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
    int m_queries = 0;
};

// Whether a logged request restored the session with `token`.
inline bool is_refresh_with(const json& entry, const std::string& token) {
    return entry.value("path", "") == "/api/collections/users/auth-refresh" &&
           entry.value("authorization", "") == token;
}

// One step of a scenario: `act` runs once on the main loop, then `done` is polled there until
// it holds.
struct Step {
    std::string name;
    std::function<void()> act;
    std::function<bool()> done;
};

inline Step wait_for(std::string name, std::function<bool()> done) {
    return Step{std::move(name), nullptr, std::move(done)};
}

inline Step act(std::string name, std::function<void()> action) {
    return Step{std::move(name), std::move(action), nullptr};
}

// Lets the page run a while before checking that something did not happen.
inline Step settle(std::chrono::milliseconds time) {
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    return Step{"settle", [until, time] { *until = std::chrono::steady_clock::now() + time; },
                [until] { return std::chrono::steady_clock::now() >= *until; }};
}

// Walks a scenario one poll at a time.
class StepRunner {
public:
    void start(std::vector<Step> steps) {
        m_steps = std::move(steps);
        m_next = 0;
        m_acted = false;
    }

    // Acts on or polls the current step; false once every step is done.
    bool advance() {
        if (m_next >= m_steps.size()) {
            return false;
        }
        auto& step = m_steps[m_next];
        if (!m_acted) {
            m_acted = true;
            if (step.act) {
                step.act();
            }
        }
        if (!step.done || step.done()) {
            ++m_next;
            m_acted = false;
        }
        return true;
    }

    // The step being waited on, for failure messages.
    std::string current() const { return m_next < m_steps.size() ? m_steps[m_next].name : "?"; }

private:
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_acted = false;
};

// A real host whose shell view serves a bare placeholder page.
inline Result<std::unique_ptr<host::Host>> create_test_host() {
    host::HostConfig config;
    config.assets = [](std::string_view) -> std::optional<host::LocalAsset> {
        return host::LocalAsset{"text/html", "<!doctype html><title>Kestrova</title><p id=app>shell</p>"};
    };
    return host::gtk::create_host(std::move(config));
}

// Runs the main loop with the main window open, calling `poll` every 100 ms until something
// quits it. After `limit` it quits with status 2.
inline int run_main_window(host::Host& host, Shell& shell, std::chrono::seconds limit, std::function<void()> poll) {
    const guint limiter = g_timeout_add_seconds(
        static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            static_cast<host::Host*>(data)->quit(2);
            return G_SOURCE_REMOVE;
        },
        &host);
    const guint poller = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
        },
        &poll);
    const int status = host.run(
        [&shell](host::Host& app) -> Result<void> { return open_main_window(main_window_host(app, shell), shell); });
    g_source_remove(poller);
    if (status != 2) {
        g_source_remove(limiter);
    }
    return status;
}

}  // namespace kestrova::e2e
