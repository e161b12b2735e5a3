#pragma once

// The one HTTP client of the program, shared by every thread without a lock. It sends only
// what the caller gives it (no User-Agent, no headers of its own beyond the content type of
// a JSON body or form), verifies TLS against the system's CA store, never follows a
// redirect (so a session token in a header cannot reach another host) and bounds every
// request by one total time-out covering connect, send and the whole body.

#include "support/file_descriptor.h"
#include "support/http/status.h"
#include "support/json/json.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrova::http {

inline constexpr std::chrono::milliseconds HTTP_REQUEST_TIMEOUT{std::chrono::seconds(12)};
// A reply body past this size breaks off the transfer: the response then carries the
// client's text in place of its body, as a body that broke off for any other reason does.
inline constexpr std::size_t MAX_RESPONSE_BODY = 32 * 1024 * 1024;

// Ordered (key, value) pairs, sent form-encoded in the given order.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct Header {
    std::string name;
    std::string value;
};

// Sent with the content type "application/json".
struct JsonBody {
    nlohmann::json value;
};

// A part's bytes taken from a file while the request is sent, so that a large file is never
// held in memory whole. The file is opened when this is made and keeps the size it had
// then: each request that carries it sends exactly that many bytes from the start (one that
// shrank meanwhile fails the transfer). Shared by copies, closed with the last.
class FileContent {
public:
    // Fails with the system's text, "No such file or directory (os error 2)".
    static Result<FileContent> open(const std::filesystem::path& path);
    // A file the caller opened and measured itself.
    static FileContent adopt(FileDescriptor file, std::uint64_t size);

    std::uint64_t size() const { return m_size; }
    int descriptor() const;

private:
    struct Descriptor;
    FileContent(std::shared_ptr<const Descriptor> descriptor, std::uint64_t size)
        : m_descriptor(std::move(descriptor)), m_size(size) {}

    std::shared_ptr<const Descriptor> m_descriptor;
    std::uint64_t m_size;
};

struct FormPart {
    std::string name;
    std::string filename;      // empty: a plain field without a filename
    std::string content_type;  // empty: none given
    std::variant<std::string, FileContent> content;
};

// multipart/form-data (RFC 7578), parts in the given order.
struct MultipartForm {
    std::vector<FormPart> parts;
};

struct Request {
    std::string method = "GET";
    std::string url;
    QueryPairs query;
    std::vector<Header> headers;
    std::variant<std::monostate, JsonBody, MultipartForm> body;
};

// Bounds of one request tighter than the client's own, for a request that shares a budget
// with others.
struct SendLimits {
    std::chrono::milliseconds timeout;
    std::size_t max_body = MAX_RESPONSE_BODY;
};

class Response {
public:
    Response(int status, std::string body, std::optional<std::string> body_error)
        : m_status(status), m_body(std::move(body)), m_body_error(std::move(body_error)) {}

    int status() const { return m_status; }
    bool is_success() const { return http::is_success(m_status); }

    // The whole body, or the client's text when the transfer broke off after the status.
    Result<std::string> text() const;
    // The body parsed as one JSON document (nested no deeper than json::JSON_MAX_NESTING),
    // or the client's text.
    Result<nlohmann::json> json() const;
    // The body read as one JSON document that only the selected values are built from
    // (json::parse_selected), or the client's text as json() gives it.
    Result<void> json_selected(const std::vector<json::Selection>& selections, const json::OnFound& found) const;
    std::size_t body_size() const { return m_body.size(); }

private:
    int m_status;
    std::string m_body;
    std::optional<std::string> m_body_error;
};

struct ClientOptions {
    std::chrono::milliseconds timeout = HTTP_REQUEST_TIMEOUT;
};

class Client {
public:
    static Result<std::shared_ptr<Client>> create(ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Any thread, any number at once. Fails with the client's text when no status arrived
    // (connection, TLS, time-out, an unusable URL or header); any status is a Response.
    Result<Response> send(const Request& request) const;
    // The same within tighter bounds: its time-out and largest body instead of the client's.
    Result<Response> send(const Request& request, const SendLimits& limits) const;

    std::chrono::milliseconds timeout() const;

private:
    struct Impl;
    explicit Client(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kestrova::http
