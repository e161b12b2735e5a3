#include "support/http/client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

#include "support/file_descriptor.h"
#include "support/http/curl_library.h"
#include "support/json/json.h"
#include "support/os_error.h"
#include "support/text/utf8.h"
#include "support/url/url.h"

namespace kestrova::http {
namespace {

// Only called once a client is set up, which loaded the library.
const CurlLibrary& curl() { return **curl_library(); }

struct EasyCleanup {
    void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct ShareCleanup {
    void operator()(CURLSH* share) const { curl().share_cleanup(share); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
struct MimeFree {
    void operator()(curl_mime* mime) const { curl().mime_free(mime); }
};

using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using SharePtr = std::unique_ptr<CURLSH, ShareCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;
using MimePtr = std::unique_ptr<curl_mime, MimeFree>;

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
    CURL* handle = nullptr;
    std::string bytes;
    std::size_t limit = MAX_RESPONSE_BODY;
    bool too_large = false;
    bool sized = false;
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<BodyBuffer*>(user);
    const size_t length = size * count;
    // A body of announced length is held in one buffer of that size, never copied as it grows.
    if (!body.sized) {
        body.sized = true;
        curl_off_t announced = -1;
        if (curl().easy_getinfo(body.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::uint64_t>(announced) <= body.limit) {
            body.bytes.reserve(static_cast<std::size_t>(announced));
        }
    }
    if (length > body.limit - body.bytes.size()) {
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
    bool ended_early = false;
    int read_error = 0;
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
        if (got == 0) {
            reader->ended_early = true;
        } else {
            reader->read_error = errno;
        }
        return CURL_READFUNC_ABORT;
    }
    reader->offset += got;
    return static_cast<size_t>(got);
}

// Why a file part broke the transfer off, when one did.
std::optional<std::string> file_part_failure(const std::vector<std::unique_ptr<FileReader>>& readers) {
    for (const auto& reader : readers) {
        if (reader->ended_early) {
            return "the file changed while it was being sent";
        }
        if (reader->read_error != 0) {
            return "the file could not be read: " + os_error_text(reader->read_error);
        }
    }
    return std::nullopt;
}

// libcurl holds one header line at most this long and fails a longer one as running out of
// memory.
constexpr std::size_t HEADER_LINE_MAX = 100 * 1024;

// Whether the blank line that ends a reply's head has arrived.
size_t note_header(char*, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    *static_cast<bool*>(user) = length <= 2;
    return length;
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
        return curl().mime_data(field, bytes->data(), bytes->size());
    }
    const auto& file = std::get<FileContent>(content);
    readers.push_back(
        std::make_unique<FileReader>(FileReader{file.descriptor(), static_cast<curl_off_t>(file.size())}));
    return curl().mime_data_cb(field, static_cast<curl_off_t>(file.size()), &read_file_part, &seek_file_part, nullptr,
                               readers.back().get());
}

// The request's header lines, in the form libcurl sends them.
class HeaderList {
public:
    bool add(const std::string& line) {
        curl_slist* grown = curl().slist_append(m_list.get(), line.c_str());
        if (grown != nullptr) {
            (void)m_list.release();
            m_list.reset(grown);
        }
        return grown != nullptr;
    }
    curl_slist* get() const { return m_list.get(); }

private:
    SlistPtr m_list;
};

Result<void> add_request_headers(const Request& request, HeaderList& headers) {
    for (const auto& header : request.headers) {
        if (!valid_header_name(header.name)) {
            return make_error("error building request: invalid header name");
        }
        if (!valid_header_value(header.value)) {
            return make_error("error building request: invalid value for header " + header.name);
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        if (!headers.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value)) {
            return make_error("error building request: out of memory");
        }
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    if (!headers.add("Expect:")) {
        return make_error("error building request: out of memory");
    }
    return {};
}

// What one transfer's callbacks write into and its body reads from; it outlives the
// transfer's use of the handle.
struct Transfer {
    BodyBuffer body;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    bool head_complete = false;
    std::string json_text;
    // Declared before `mime`, which reads through them until it is freed.
    std::vector<std::unique_ptr<FileReader>> file_readers;
    MimePtr mime;
};

bool is_safe_method(const Request& request) { return request.method == "GET" || request.method == "HEAD"; }

void set_transfer_options(CURL* handle, const std::string& url, std::chrono::milliseconds timeout, CURLSH* share,
                          Transfer& transfer) {
    curl().easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // libcurl reads 0 as no time-out at all.
    curl().easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, timeout.count())));
    curl().easy_setopt(handle, CURLOPT_SHARE, share);
    curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.error_text.data());
    curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append_body);
    curl().easy_setopt(handle, CURLOPT_WRITEDATA, &transfer.body);
    curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, &note_header);
    curl().easy_setopt(handle, CURLOPT_HEADERDATA, &transfer.head_complete);
}

Result<void> set_request_body(CURL* handle, const Request& request, HeaderList& headers, Transfer& transfer) {
    // libcurl sends a request again on a new connection when a reused one was closed before
    // any answer came. The server may have acted on it all the same, so a request that is
    // not safe to repeat gets a connection of its own, which libcurl never retries.
    if (!is_safe_method(request)) {
        curl().easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    }
    if (const auto* json = std::get_if<JsonBody>(&request.body)) {
        transfer.json_text = json::write_lossy(json->value);
        if (!headers.add("Content-Type: application/json")) {
            return make_error("error building request: out of memory");
        }
        curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.json_text.size()));
        curl().easy_setopt(handle, CURLOPT_POSTFIELDS, transfer.json_text.data());
    } else if (const auto* form = std::get_if<MultipartForm>(&request.body)) {
        transfer.mime.reset(curl().mime_init(handle));
        for (const auto& part : form->parts) {
            curl_mimepart* field = curl().mime_addpart(transfer.mime.get());
            if (field == nullptr || curl().mime_name(field, part.name.c_str()) != CURLE_OK ||
                set_part_content(field, part.content, transfer.file_readers) != CURLE_OK ||
                (!part.filename.empty() && curl().mime_filename(field, part.filename.c_str()) != CURLE_OK) ||
                (!part.content_type.empty() && curl().mime_type(field, part.content_type.c_str()) != CURLE_OK)) {
                return make_error("error building request: invalid multipart part " + part.name);
            }
        }
        curl().easy_setopt(handle, CURLOPT_MIMEPOST, transfer.mime.get());
    } else if (!is_safe_method(request)) {
        // A body-less POST or PATCH still announces its empty body, but not a type for it:
        // libcurl would call it a form.
        curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
        curl().easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        if (!headers.add("Content-Type:")) {
            return make_error("error building request: out of memory");
        }
    }
    return {};
}

void set_method(CURL* handle, const Request& request) {
    if (request.method == "HEAD") {
        curl().easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && std::holds_alternative<std::monostate>(request.body)) {
        curl().easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method != "POST") {
        curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

std::string failure_detail(const Transfer& transfer, CURLcode code) {
    if (transfer.body.too_large) {
        return "response body larger than " + std::to_string(transfer.body.limit) + " bytes";
    }
    if (auto file_failure = file_part_failure(transfer.file_readers)) {
        return *file_failure;
    }
    // libcurl may quote what the server sent, which need not be text.
    return transfer.error_text[0] != '\0' ? text::to_valid_utf8(transfer.error_text.data())
                                          : curl().easy_strerror(code);
}

Result<Response> response_of(CURLcode code, long status, std::string body, bool head_complete, std::string detail) {
    if (code == CURLE_OUT_OF_MEMORY && !head_complete) {
        return make_error("error reading response headers: a header line is longer than " +
                          std::to_string(HEADER_LINE_MAX) + " bytes");
    }
    if (code != CURLE_OK && status == 0) {
        return make_error("error sending request: " + detail);
    }
    if (code != CURLE_OK) {
        return Response(static_cast<int>(status), std::move(body), std::move(detail));
    }
    return Response(static_cast<int>(status), std::move(body), std::nullopt);
}

}  // namespace

struct FileContent::Descriptor {
    FileDescriptor file;
};

Result<FileContent> FileContent::open(const std::filesystem::path& path) {
    OpenedForReading opened = open_for_reading(path.c_str());
    if (opened.error != 0) {
        return make_error(os_error_text(opened.error));
    }
    return adopt(std::move(opened.descriptor), opened.size);
}

FileContent FileContent::adopt(FileDescriptor file, std::uint64_t size) {
    return FileContent(std::make_shared<const Descriptor>(Descriptor{std::move(file)}), size);
}

int FileContent::descriptor() const { return m_descriptor->file.get(); }

Result<std::string> Response::text() const {
    if (m_body_error) {
        return make_error("error reading response body: " + *m_body_error);
    }
    return m_body;
}

Result<nlohmann::json> Response::json() const {
    if (m_body_error) {
        return make_error("error reading response body: " + *m_body_error);
    }
    auto parsed = json::parse(m_body);
    if (!parsed) {
        // The parser quotes the bytes where it stopped, which need not be text.
        return make_error("error decoding response body: " + text::to_valid_utf8(parsed.error()));
    }
    return std::move(*parsed);
}

Result<void> Response::json_selected(const std::vector<json::Selection>& selections, const json::OnFound& found) const {
    if (m_body_error) {
        return make_error("error reading response body: " + *m_body_error);
    }
    if (auto parsed = json::parse_selected(m_body, selections, found); !parsed) {
        return make_error("error decoding response body: " + text::to_valid_utf8(parsed.error()));
    }
    return {};
}

struct Client::Impl {
    std::chrono::milliseconds timeout;
    // libcurl is loaded and the share made at the first request, not with the client.
    std::once_flag ready_once;
    Result<void> ready_result;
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
        return EasyPtr(curl().easy_init());
    }

    Result<void> set_up();
    Result<void> ready();

    void give_back(EasyPtr easy) {
        curl().easy_reset(easy.get());
        const std::lock_guard lock(idle_mutex);
        idle.push_back(std::move(easy));
    }
};

Client::Client(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Client::~Client() = default;

std::chrono::milliseconds Client::timeout() const { return m_impl->timeout; }

Result<std::shared_ptr<Client>> Client::create(ClientOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->timeout = options.timeout;
    return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Result<void> Client::Impl::set_up() {
    if (auto loaded = curl_library(); !loaded) {
        return loaded.failure();
    }
    share.reset(curl().share_init());
    if (!share) {
        return make_error("could not create the connection share");
    }
    CURLSH* handle = share.get();
    const bool configured = curl().share_setopt(handle, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
                            curl().share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
                            curl().share_setopt(handle, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                            curl().share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                            curl().share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!configured) {
        return make_error("could not configure the connection share");
    }
    return {};
}

Result<void> Client::Impl::ready() {
    std::call_once(ready_once, [this] { ready_result = set_up(); });
    return ready_result;
}

Result<Response> Client::send(const Request& request) const {
    return send(request, SendLimits{m_impl->timeout, MAX_RESPONSE_BODY});
}

Result<Response> Client::send(const Request& request, const SendLimits& limits) const {
    if (auto ready = m_impl->ready(); !ready) {
        return make_error("error building request: " + ready.error());
    }
    HeaderList headers;
    if (auto added = add_request_headers(request, headers); !added) {
        return added.failure();
    }
    EasyPtr easy = m_impl->take();
    if (!easy) {
        return make_error("error building request: could not create a transfer");
    }
    CURL* handle = easy.get();
    const std::string url = url_with_query(request);
    Transfer transfer;
    transfer.body.handle = handle;
    transfer.body.limit = std::min(limits.max_body, MAX_RESPONSE_BODY);
    set_transfer_options(handle, url, std::min(limits.timeout, m_impl->timeout), m_impl->share.get(), transfer);
    if (auto set = set_request_body(handle, request, headers, transfer); !set) {
        return set.failure();
    }
    set_method(handle, request);
    curl().easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl().easy_perform(handle);
    long status = 0;
    curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    std::string detail = failure_detail(transfer, code);
    // The handle must not point at this call's buffers once it is idle.
    m_impl->give_back(std::move(easy));
    return response_of(code, status, std::move(transfer.body.bytes), transfer.head_complete, std::move(detail));
}

}  // namespace kestrova::http
