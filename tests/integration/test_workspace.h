#pragma once

// Starts the test workspace server (tests/workspace) on a free loopback port with its
// control surface, and stops it again. The control calls go through our own HTTP client,
// which the tests check separately against a plain loopback server.

#include "support/http/client.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kestrova::testing {

class TestWorkspace {
public:
    static constexpr const char* DEMO_EMAIL = "demo@kestrova.test";
    static constexpr const char* DEMO_PASSWORD = "kestrova-demo";

    TestWorkspace() {
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string binary = KESTROVA_WORKSPACE_BIN;
        std::vector<std::string> args = {binary, "serve", "--port", "0", "--control"};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + binary + " (build the kestrova_workspace target)");
        }
        m_stdout = out[0];
        m_origin = wait_for_listening();
        auto client = http::Client::create();
        m_client = *client;
    }

    ~TestWorkspace() {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        ::close(m_stdout);
    }

    TestWorkspace(const TestWorkspace&) = delete;
    TestWorkspace& operator=(const TestWorkspace&) = delete;

    const std::string& origin() const { return m_origin; }

    // A fresh session token of a seeded user, the demo user unless named.
    std::string sign_in(const std::string& email = DEMO_EMAIL) const {
        http::Request request;
        request.method = "POST";
        request.url = m_origin + "/api/collections/users/auth-with-password";
        request.body = http::JsonBody{{{"identity", email}, {"password", DEMO_PASSWORD}}};
        return control(request).at("token").get<std::string>();
    }

    // Adds the user with more folders and boards than a page holds (MANY_EMAIL), once.
    static constexpr const char* MANY_EMAIL = "many@kestrova.test";
    void seed_many() const { control({"POST", m_origin + "/__control/seed-many", {}, {}, {}}); }

    // Adds the user whose only board is the inbox (INBOX_ONLY_EMAIL), once.
    static constexpr const char* INBOX_ONLY_EMAIL = "inboxonly@kestrova.test";
    void seed_inbox_only() const { control({"POST", m_origin + "/__control/seed-inbox-only", {}, {}, {}}); }

    // The requests logged since the last clear, without the control surface's own.
    nlohmann::json requests() const { return control({"GET", m_origin + "/__control/log", {}, {}, {}}).at("requests"); }

    void clear() const {
        control({"DELETE", m_origin + "/__control/log", {}, {}, {}});
        control({"DELETE", m_origin + "/__control/faults", {}, {}, {}});
    }

    // kind: "status", "empty", "not_json", "slow", "close"; nth 0 hits every matching request,
    // n > 0 only the n-th from now.
    void add_fault(const std::string& method, const std::string& path, const std::string& kind, int status = 0,
                   int delay_ms = 0, int nth = 0) const {
        http::Request request{"POST", m_origin + "/__control/faults", {}, {}, {}};
        nlohmann::json fault = {{"method", method}, {"path", path}, {"kind", kind}, {"nth", nth}};
        if (status != 0) {
            fault["status"] = status;
        }
        if (delay_ms != 0) {
            fault["delay_ms"] = delay_ms;
        }
        request.body = http::JsonBody{fault};
        control(request);
    }

private:
    nlohmann::json control(const http::Request& request) const {
        const auto response = m_client->send(request);
        if (!response || !response->is_success()) {
            throw std::runtime_error("control request to " + request.url + " failed");
        }
        const auto text = response->text();
        if (!text || text->empty()) {
            return nlohmann::json::object();
        }
        return nlohmann::json::parse(*text);
    }

    std::string wait_for_listening() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string seen;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd poll_fd{m_stdout, POLLIN, 0};
            if (::poll(&poll_fd, 1, 200) <= 0) {
                continue;
            }
            char buffer[512];
            const auto got = ::read(m_stdout, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            seen.append(buffer, static_cast<std::size_t>(got));
            const auto at = seen.find("listening ");
            const auto end = at == std::string::npos ? std::string::npos : seen.find('\n', at);
            if (end != std::string::npos) {
                return seen.substr(at + 10, end - at - 10);
            }
        }
        throw std::runtime_error("the test workspace did not start: " + seen);
    }

    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_origin;
    std::shared_ptr<http::Client> m_client;
};

}  // namespace kestrova::testing
