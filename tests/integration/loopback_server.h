#pragma once

// An HTTP server on 127.0.0.1 for client tests: it records each raw request and answers with
// whatever the test's responder returns, so that the exact bytes on the wire can be checked
// and misbehaving servers (slow, cut off) imitated. A connection serves one request unless
// the reply asks to keep it open.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::testing {

struct CannedReply {
    std::string bytes;                   // written as is, then the connection is closed
    std::chrono::milliseconds delay{0};  // before anything is written
    bool keep_open = false;              // read the connection's next request after writing
};

// A reply that keeps its connection open for the next request.
inline CannedReply kept_alive_reply(int status, std::string reason, std::string body) {
    return CannedReply{"HTTP/1.1 " + std::to_string(status) + " " + reason +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body,
                       std::chrono::milliseconds(0), true};
}

inline CannedReply reply(int status, std::string reason, std::string body,
                         std::string content_type = "application/json", std::string extra_headers = "") {
    return CannedReply{"HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + content_type +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers +
                       "Connection: close\r\n\r\n" + body};
}

class LoopbackServer {
public:
    using Responder = std::function<CannedReply(const std::string& request)>;
    // Also told which request of its connection this is, counting from 1.
    using ConnectionResponder = std::function<CannedReply(const std::string& request, std::size_t on_connection)>;

    explicit LoopbackServer(Responder responder)
        : LoopbackServer(
              ConnectionResponder([responder = std::move(responder)](const std::string& request, std::size_t) {
                  return responder(request);
              })) {}

    explicit LoopbackServer(ConnectionResponder responder) : m_responder(std::move(responder)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0) {
            throw std::runtime_error("socket");
        }
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 64) != 0) {
            ::close(m_listener);
            throw std::runtime_error("bind/listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackServer() {
        m_stopping = true;
        m_thread.join();
        for (auto& worker : m_workers) {
            worker.join();
        }
        ::close(m_listener);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<std::string> requests() const {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stopping) {
            pollfd poll_fd{m_listener, POLLIN, 0};
            if (::poll(&poll_fd, 1, 50) <= 0) {
                continue;
            }
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
            m_workers.emplace_back([this, connection] { handle(connection); });
        }
    }

    // Reads the head and, when a Content-Length is given, that many body bytes; "" when the
    // client closed the connection first.
    static std::string read_request(int connection) {
        std::string data;
        char buffer[4096];
        std::size_t wanted = std::string::npos;
        while (true) {
            const auto head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos && wanted == std::string::npos) {
                wanted = head_end + 4;
                const auto at = lowercase(data.substr(0, head_end)).find("\r\ncontent-length:");
                if (at != std::string::npos) {
                    wanted += std::stoul(data.substr(at + 17));
                }
            }
            if (wanted != std::string::npos && data.size() >= wanted) {
                return data;
            }
            const auto got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return data;
            }
            data.append(buffer, static_cast<std::size_t>(got));
        }
    }

    static std::string lowercase(std::string text) {
        for (auto& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    }

    void handle(int connection) {
        for (std::size_t on_connection = 1;; ++on_connection) {
            if (on_connection > 1 && !wait_readable(connection)) {
                break;
            }
            const std::string request = read_request(connection);
            if (request.empty() && on_connection > 1) {
                break;
            }
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            const CannedReply answer = m_responder(request, on_connection);
            const auto until = std::chrono::steady_clock::now() + answer.delay;
            while (!m_stopping && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::size_t sent = 0;
            while (sent < answer.bytes.size()) {
                const auto wrote =
                    ::send(connection, answer.bytes.data() + sent, answer.bytes.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(wrote);
            }
            if (!answer.keep_open) {
                break;
            }
        }
        ::close(connection);
    }

    // A kept connection waits for its next request until the server stops.
    bool wait_readable(int connection) const {
        while (!m_stopping) {
            pollfd poll_fd{connection, POLLIN, 0};
            if (::poll(&poll_fd, 1, 50) > 0) {
                return true;
            }
        }
        return false;
    }

    ConnectionResponder m_responder;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;  // touched only by the accept thread until it is joined
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

}  // namespace kestrova::testing
