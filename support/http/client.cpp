#include "support/http/client.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

#include "support/file_descriptor.h"
#include "support/json/json.h"
#include "support/os_error.h"
#include "support/url/url.h"

namespace kestrova::http {
namespace {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using SharePtr = std::unique_ptr<CURLSH, ShareCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;
using MimePtr = std::unique_ptr<curl_mime, MimeFree>;

// libcurl's process-wide set-up must happen once before any handle exists, and is not
// undone: handles may be alive in other threads until the process ends.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool valid_header_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == ':') {
            return false;
        }
    }
    return true;
}

// A line break or NUL would end the header early and let the value write more headers.
bool valid_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string url_with_query(const Request& request) {
    if (request.query.empty()) {
        return request.url;
    }
    std::string url = request.url;
    const auto fragment = url.find('#');
    std::string tail;
    if (fragment != std::string::npos) {
        tail = url.substr(fragment);
        url.erase(fragment);
    }
    if (url.find('?') == std::string::npos) {
        url += '?';
    } else if (url.back() != '?' && url.back() != '&') {
        url += '&';
    }
    return url + url::form_urlencoded_serialize(request.query) + tail;
}

struct BodyBuffer {
    std::string bytes;
    bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<BodyBuffer*>(user);
    const size_t length = size * count;
    if (length > MAX_RESPONSE_BODY - body.bytes.size()) {
        // Returning less than was given makes libcurl abort the transfer.
        body.too_large = true;
        body.bytes.clear();
        body.bytes.shrink_to_fit();
        return 0;
    }
    body.bytes.append(data, length);
    return length;
}

// One transfer's position in a file part; several transfers may read one file at once.
struct FileReader {
    int descriptor;
    curl_off_t size;
    curl_off_t offset = 0;
};

size_t read_file_part(char* buffer, size_t size, size_t count, void* user) {
    auto* reader = static_cast<FileReader*>(user);
    const curl_off_t left = reader->size - reader->offset;
    if (left <= 0) {
        return 0;
    }
    const auto wanted = static_cast<size_t>(std::min<curl_off_t>(left, static_cast<curl_off_t>(size * count)));
    ssize_t got = -1;
    do {
        got = ::pread(reader->descriptor, buffer, wanted, reader->offset);
    } while (got < 0 && errno == EINTR);
    // A file that ended early or cannot be read would leave the announced length unmet.
    if (got <= 0) {
        return CURL_READFUNC_ABORT;
    }
    reader->offset += got;
    return static_cast<size_t>(got);
}

int seek_file_part(void* user, curl_off_t offset, int origin) {
    auto* reader = static_cast<FileReader*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > reader->size) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    reader->offset = offset;
    return CURL_SEEKFUNC_OK;
}

CURLcode set_part_content(curl_mimepart* field, const std::variant<std::string, FileContent>& content,
                          std::vector<std::unique_ptr<FileReader>>& readers) {
    if (const auto* bytes = std::get_if<std::string>(&content)) {
        return curl_mime_data(field, bytes->data(), bytes->size());
    }
    const auto& file = std::get<FileContent>(content);
    readers.push_back(std::make_unique<FileReader>(
        FileReader{file.descriptor(), static_cast<curl_off_t>(file.size())}));
    return curl_mime_data_cb(field, static_cast<curl_off_t>(file.size()), &read_file_part, &seek_file_part, nullptr,
                             readers.back().get());
}

}  // namespace

struct FileContent::Descriptor {
    FileDescriptor file;
};

Result<FileContent> FileContent::open(const std::filesystem::path& path) {
    OpenedFile opened = open_file(path.c_str(), O_RDONLY);
    if (opened.error != 0) {
        return make_error(os_error_text(opened.error));
    }
    struct stat info {};
    if (::fstat(opened.descriptor.get(), &info) != 0) {
        return make_error(os_error_text(errno));
    }
    auto descriptor = std::make_shared<const Descriptor>(Descriptor{std::move(opened.descriptor)});
    return FileContent(std::move(descriptor), static_cast<std::uint64_t>(info.st_size));
}

int FileContent::descriptor() const { return m_descriptor->file.get(); }

Result<std::string> Response::text() const {
    if (m_body_error) {
        return make_error("error reading response body: " + *m_body_error);
    }
    return m_body;
}

Result<nlohmann::json> Response::json() const {
    auto body = text();
    if (!body) {
        return make_error(body.error());
    }
    auto parsed = json::parse(*body);
    if (!parsed) {
        return make_error("error decoding response body: " + parsed.error());
    }
    return std::move(*parsed);
}

struct Client::Impl {
    std::chrono::milliseconds timeout;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    SharePtr share;
    // Idle easy handles. Each keeps its own live connections, so a handle taken back out
    // reuses a kept-alive connection; libcurl does not support one connection cache used by
    // concurrent threads, while DNS and TLS sessions are shared through `share`.
    std::mutex idle_mutex;
    std::vector<EasyPtr> idle;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<size_t>(data)).unlock();
    }

    EasyPtr take() {
        {
            const std::lock_guard lock(idle_mutex);
            if (!idle.empty()) {
                EasyPtr easy = std::move(idle.back());
                idle.pop_back();
                return easy;
            }
        }
        return EasyPtr(curl_easy_init());
    }

    void give_back(EasyPtr easy) {
        curl_easy_reset(easy.get());
        const std::lock_guard lock(idle_mutex);
        idle.push_back(std::move(easy));
    }
};

Client::Client(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Client::~Client() = default;

std::chrono::milliseconds Client::timeout() const { return m_impl->timeout; }

Result<std::shared_ptr<Client>> Client::create(ClientOptions options) {
    if (!curl_ready()) {
        return make_error("could not initialise libcurl");
    }
    auto impl = std::make_unique<Impl>();
    impl->timeout = options.timeout;
    impl->share.reset(curl_share_init());
    if (!impl->share) {
        return make_error("could not create the connection share");
    }
    CURLSH* share = impl->share.get();
    const bool configured = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
                            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
                            curl_share_setopt(share, CURLSHOPT_USERDATA, impl.get()) == CURLSHE_OK &&
                            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!configured) {
        return make_error("could not configure the connection share");
    }
    return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Result<Response> Client::send(const Request& request) const {
    SlistPtr headers;
    const auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown != nullptr) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto& header : request.headers) {
        if (!valid_header_name(header.name)) {
            return make_error("error building request: invalid header name");
        }
        if (!valid_header_value(header.value)) {
            return make_error("error building request: invalid value for header " + header.name);
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        if (!add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value)) {
            return make_error("error building request: out of memory");
        }
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    if (!add_header("Expect:")) {
        return make_error("error building request: out of memory");
    }

    EasyPtr easy = m_impl->take();
    if (!easy) {
        return make_error("error building request: could not create a transfer");
    }
    CURL* handle = easy.get();
    const std::string url = url_with_query(request);
    BodyBuffer body;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    std::string json_text;
    // Declared before `mime`, which reads through them until it is freed.
    std::vector<std::unique_ptr<FileReader>> file_readers;
    MimePtr mime;

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_impl->timeout.count()));
    curl_easy_setopt(handle, CURLOPT_SHARE, m_impl->share.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);

    if (const auto* json = std::get_if<JsonBody>(&request.body)) {
        json_text = json->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (!add_header("Content-Type: application/json")) {
            return make_error("error building request: out of memory");
        }
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_text.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, json_text.data());
    } else if (const auto* form = std::get_if<MultipartForm>(&request.body)) {
        mime.reset(curl_mime_init(handle));
        for (const auto& part : form->parts) {
            curl_mimepart* field = curl_mime_addpart(mime.get());
            if (field == nullptr || curl_mime_name(field, part.name.c_str()) != CURLE_OK ||
                set_part_content(field, part.content, file_readers) != CURLE_OK ||
                (!part.filename.empty() && curl_mime_filename(field, part.filename.c_str()) != CURLE_OK) ||
                (!part.content_type.empty() && curl_mime_type(field, part.content_type.c_str()) != CURLE_OK)) {
                return make_error("error building request: invalid multipart part " + part.name);
            }
        }
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
    } else if (request.method != "GET" && request.method != "HEAD") {
        // A body-less POST or PATCH still announces its empty body, but not a type for it:
        // libcurl would call it a form.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        if (!add_header("Content-Type:")) {
            return make_error("error building request: out of memory");
        }
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && std::holds_alternative<std::monostate>(request.body)) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method != "POST") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    std::string detail = body.too_large ? "response body larger than " + std::to_string(MAX_RESPONSE_BODY) + " bytes"
                         : error_text[0] != '\0' ? std::string(error_text.data())
                                                 : curl_easy_strerror(code);
    // The handle must not point at this call's buffers once it is idle.
    m_impl->give_back(std::move(easy));

    if (code != CURLE_OK && status == 0) {
        return make_error("error sending request: " + detail);
    }
    if (code != CURLE_OK) {
        return Response(static_cast<int>(status), std::move(body.bytes), std::move(detail));
    }
    return Response(static_cast<int>(status), std::move(body.bytes), std::nullopt);
}

}  // namespace kestrova::http
