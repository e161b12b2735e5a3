// The basic URL parser, https://url.spec.whatwg.org/#concept-basic-url-parser, without a
// base URL, an encoding override, a url or a state override: the shell never passes them.
// The input is walked as UTF-8 bytes. Every percent-encode set holds all bytes above 0x7E,
// so encoding byte by byte equals encoding each code point's UTF-8 form.
// NOTE: where the Standard appends code point after code point to a buffer and then moves the
// buffer into a component, the parser takes the whole run of code points that would take the
// same step and writes it into the component at once; the buffer of the authority, host and
// port states is always a slice of the input, so it is kept as the slice's start.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "support/text/utf8.h"
#include "support/url/host.h"
#include "support/url/percent_encoding.h"
#include "support/url/url.h"

namespace kestrova::url {
namespace {

using detail::EncodeSet;

enum class State : std::uint8_t {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

constexpr int END_OF_INPUT = -1;

// Code points that end a run of ordinary input in some state (see Parser::take_run).
constexpr unsigned STOP_SEGMENT = 1;    // "/", "?", "#": the end of an authority, host or path segment
constexpr unsigned STOP_BACKSLASH = 2;  // "\\" ends the same, in special URLs
constexpr unsigned STOP_AT = 4;         // "@" in the authority
constexpr unsigned STOP_HOST = 8;       // ":", "[", "]" in the host
constexpr unsigned STOP_HASH = 16;      // "#" ends a query
constexpr unsigned STOP_QUERY = 32;     // "?" ends an opaque path (with "#")
constexpr std::array<std::uint8_t, 256> make_stop_table() {
    std::array<std::uint8_t, 256> t{};
    t['/'] = STOP_SEGMENT;
    t['?'] = STOP_SEGMENT | STOP_QUERY;
    t['#'] = STOP_SEGMENT | STOP_HASH;
    t['\\'] = STOP_BACKSLASH;
    t['@'] = STOP_AT;
    t[':'] = STOP_HOST;
    t['['] = STOP_HOST;
    t[']'] = STOP_HOST;
    return t;
}
constexpr auto STOP_TABLE = make_stop_table();

// https://url.spec.whatwg.org/#special-scheme
struct SchemeKind {
    bool special = false;
    std::optional<std::uint16_t> default_port;
};

SchemeKind scheme_kind(std::string_view scheme) {
    switch (scheme.size()) {
    case 2:
        if (scheme == "ws") return {true, 80};
        break;
    case 3:
        if (scheme == "wss") return {true, 443};
        if (scheme == "ftp") return {true, 21};
        break;
    case 4:
        if (scheme == "http") return {true, 80};
        if (scheme == "file") return {true, std::nullopt};
        break;
    case 5:
        if (scheme == "https") return {true, 443};
        break;
    default: break;
    }
    return {};
}

bool is_scheme_code_point(char c) { return detail::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.'; }

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot(std::string_view s) {
    auto dot_at = [&s](std::size_t& i) {
        if (i < s.size() && s[i] == '.') {
            ++i;
            return true;
        }
        if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E')) {
            i += 3;
            return true;
        }
        return false;
    };
    if (s.size() < 2 || s.size() > 6) return false;
    std::size_t i = 0;
    return dot_at(i) && dot_at(i) && i == s.size();
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && detail::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Whether every byte is in 0x20-0x7F; eight bytes at a time.
bool is_printable_ascii(std::string_view text) {
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGH = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // A byte at or above 0x80 sets its high bit; one below 0x20 sets the high bit of
        // (byte - 0x20) while its own is clear.
        if (((word | ((word - ONES * 0x20) & ~word)) & HIGH) != 0) return false;
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b >= 0x80) return false;
    }
    return true;
}

// Leading and trailing C0 control or space go, then every ASCII tab or newline. The result is
// a slice of `input` unless something inside it had to change; then it lives in `storage`.
std::string_view preprocess(std::string_view input, std::string& storage) {
    std::size_t begin = 0, end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    const std::string_view trimmed = input.substr(begin, end - begin);
    // Printable ASCII needs neither removal nor a UTF-8 check, and is by far the common case.
    if (is_printable_ascii(trimmed)) return trimmed;
    std::string_view out = trimmed;
    if (trimmed.find_first_of("\t\n\r") != std::string_view::npos) {
        storage.reserve(trimmed.size());
        for (char c : trimmed) {
            if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
        }
        out = storage;
    }
    // Callers hand us bytes; the Standard's input is code points, so ill-formed UTF-8 is
    // decoded with replacement first, as a JavaScript string would be.
    if (!text::is_valid_utf8(out)) {
        storage = text::to_valid_utf8(out);
        out = storage;
    }
    return out;
}

class Parser {
public:
    // Parses into `url`, which starts empty.
    Parser(std::string_view input, Url& url) : m_input(input), m_url(url) {}

    // False for failure, when the url holds nothing useful.
    bool run();

private:
    int at(std::ptrdiff_t i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= m_input.size()) return END_OF_INPUT;
        return static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)]);
    }
    std::string_view remaining() const {
        const auto start = static_cast<std::size_t>(m_pointer + 1);
        return start <= m_input.size() ? m_input.substr(start) : std::string_view();
    }
    // The Standard's buffer in the authority, host and port states: the input from
    // m_buffer_start up to the pointer.
    std::string_view buffer() const {
        return m_input.substr(m_buffer_start, static_cast<std::size_t>(m_pointer) - m_buffer_start);
    }
    void start_buffer() { m_buffer_start = static_cast<std::size_t>(m_pointer + 1); }
    // Moves on to `state` with the next code point (and a fresh buffer).
    void enter_with_buffer(State state) {
        m_state = state;
        start_buffer();
    }
    // Sets an empty query or fragment and moves on to read it.
    void start_query() {
        m_url.query.emplace();
        m_state = State::Query;
    }
    void start_fragment() {
        m_url.fragment.emplace();
        m_state = State::Fragment;
    }
    // Moves on to `state`, which reads the current code point again.
    void reconsume_in(State state) {
        m_state = state;
        --m_pointer;
    }
    bool special() const { return m_special; }

    // The code points after c that would take the same "otherwise, append" branch are
    // handled in the same step: this returns c and them, and leaves the pointer on the last.
    // `stops` is a set of STOP_* bits: the code points that leave the branch.
    std::string_view take_run(unsigned stops) {
        const auto start = static_cast<std::size_t>(m_pointer);
        std::size_t end = start + 1;
        while (end < m_input.size() && (STOP_TABLE[static_cast<unsigned char>(m_input[end])] & stops) == 0) ++end;
        m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
        return m_input.substr(start, end - start);
    }
    // The code points that end an authority, host or path segment.
    unsigned segment_stops() const { return STOP_SEGMENT | (m_special ? STOP_BACKSLASH : 0u); }
    void shorten_path();
    void reserve_path();

    // Each returns false for the Standard's "return failure".
    bool scheme_start(int c);
    bool scheme(int c);
    bool authority(int c);
    bool host(int c);
    bool port(int c);
    bool file_host(int c);
    void path(int c);
    void opaque_path(int c);
    void query(int c);

    std::string_view m_input;
    std::ptrdiff_t m_pointer = 0;
    State m_state = State::SchemeStart;
    std::size_t m_buffer_start = 0;
    std::string m_buffer;  // the path state's segment
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    bool m_special = false;
    std::optional<std::uint16_t> m_default_port;
    Url& m_url;
};

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path() {
    auto& path = m_url.path;
    // 2. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows
    // drive letter, then return.
    if (m_url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    // 3. Remove path's last item, if any.
    if (!path.empty()) path.pop_back();
}

// Room for every segment the rest of the input can hold, so the path grows once.
void Parser::reserve_path() {
    if (m_url.path.capacity() != 0) return;
    std::size_t segments = 1;
    const unsigned stops = segment_stops();
    for (const char c : remaining()) {
        const auto kind = STOP_TABLE[static_cast<unsigned char>(c)];
        if ((kind & stops) == 0) continue;
        if (c == '?' || c == '#') break;
        ++segments;
    }
    m_url.path.reserve(segments);
}

// https://url.spec.whatwg.org/#scheme-start-state
bool Parser::scheme_start(int c) {
    // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
    // The url's scheme serves as the buffer: it is set to the buffer when the scheme ends, and
    // a failure in between drops the url.
    if (c != END_OF_INPUT && detail::is_ascii_alpha(static_cast<char>(c))) {
        m_url.scheme.push_back(detail::ascii_lower(static_cast<char>(c)));
        m_state = State::Scheme;
        return true;
    }
    // 2. Otherwise the no scheme state follows, which fails without a base URL.
    return false;
}

// https://url.spec.whatwg.org/#scheme-state
bool Parser::scheme(int c) {
    // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
    // lowercased, to buffer.
    if (c != END_OF_INPUT && is_scheme_code_point(static_cast<char>(c))) {
        const auto start = static_cast<std::size_t>(m_pointer);
        auto end = start + 1;
        while (end < m_input.size() && is_scheme_code_point(m_input[end])) ++end;
        const auto old_size = m_url.scheme.size();
        m_url.scheme.append(m_input.substr(start, end - start));
        for (auto i = old_size; i < m_url.scheme.size(); ++i) m_url.scheme[i] = detail::ascii_lower(m_url.scheme[i]);
        m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
        return true;
    }
    // 2. Otherwise, if c is U+003A (:), then:
    if (c == ':') {
        // 2.2. Set url's scheme to buffer. 2.4. Set buffer to the empty string.
        const auto kind = scheme_kind(m_url.scheme);
        m_special = kind.special;
        m_default_port = kind.default_port;
        if (m_url.scheme == "file") {
            // 2.6. If url's scheme is "file", set state to file state.
            m_state = State::File;
        } else if (m_special) {
            // 2.8. Otherwise, if url is special (and there is no base), set state to special
            // authority slashes state.
            m_state = State::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
            // 2.9. Otherwise, if remaining starts with "/", set state to path or authority
            // state and increase pointer by 1.
            m_state = State::PathOrAuthority;
            ++m_pointer;
        } else {
            // 2.10. Otherwise, set url's path to the empty string and set state to opaque path state.
            m_url.has_opaque_path = true;
            m_url.opaque_path.reserve(remaining().size());
            m_state = State::OpaquePath;
        }
        return true;
    }
    // 3. Otherwise, start over in the no scheme state, which fails without a base URL.
    return false;
}

// https://url.spec.whatwg.org/#authority-state
bool Parser::authority(int c) {
    // 1. If c is U+0040 (@), then:
    if (c == '@') {
        // 1.2. If atSignSeen is true, then prepend "%40" to buffer. ("%40" holds no ":" and
        // nothing to encode, so it goes straight to where the buffer's first code point goes.)
        if (m_at_sign_seen) (m_password_token_seen ? m_url.password : m_url.username) += "%40";
        // 1.3. Set atSignSeen to true.
        m_at_sign_seen = true;
        // 1.4. For each codePoint in buffer: the first ":" switches to the password.
        std::string_view rest = buffer();
        if (!m_password_token_seen) {
            const auto colon = rest.find(':');
            detail::append_percent_encoded(m_url.username, rest.substr(0, colon), EncodeSet::Userinfo);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            m_password_token_seen = colon != std::string_view::npos;
        }
        detail::append_percent_encoded(m_url.password, rest, EncodeSet::Userinfo);
        // 1.5. Set buffer to the empty string.
        start_buffer();
        return true;
    }
    // 2. Otherwise, if c is the EOF code point, "/", "?", "#", or url is special and c is "\":
    if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // 2.1. If atSignSeen is true and buffer is the empty string, host-missing, return failure.
        if (m_at_sign_seen && buffer().empty()) return false;
        // 2.2. Decrease pointer by buffer's length + 1, set buffer to the empty string, and
        // set state to host state.
        m_pointer = static_cast<std::ptrdiff_t>(m_buffer_start) - 1;
        start_buffer();
        m_state = State::Host;
        return true;
    }
    // 3. Otherwise, append c to buffer.
    take_run(STOP_AT | segment_stops());
    return true;
}

// https://url.spec.whatwg.org/#host-state
bool Parser::host(int c) {
    const auto kind = special() ? detail::HostKind::Special : detail::HostKind::Opaque;
    // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
    if (c == ':' && !m_inside_brackets) {
        // 2.1. If buffer is the empty string, host-missing validation error, return failure.
        if (buffer().empty()) return false;
        // 2.3-2.5. Let host be the result of host parsing buffer with url is not special.
        if (!detail::parse_host(buffer(), kind, m_url.host.emplace())) return false;
        start_buffer();
        m_state = State::Port;
        return true;
    }
    // 3. Otherwise, if c is the EOF code point, "/", "?", "#", or url is special and c is "\":
    if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // 3.2. If url is special and buffer is the empty string, return failure.
        if (special() && buffer().empty()) return false;
        // 3.4-3.6. Host-parse buffer; set buffer to the empty string and state to path start state.
        if (!detail::parse_host(buffer(), kind, m_url.host.emplace())) return false;
        // 3.1. Decrease pointer by 1.
        --m_pointer;
        m_state = State::PathStart;
        return true;
    }
    // 4. Otherwise: brackets switch insideBrackets; append c to buffer.
    if (c == '[') m_inside_brackets = true;
    if (c == ']') m_inside_brackets = false;
    take_run(STOP_HOST | segment_stops());
    return true;
}

// https://url.spec.whatwg.org/#port-state
bool Parser::port(int c) {
    // 1. If c is an ASCII digit, append c to buffer.
    if (c != END_OF_INPUT && detail::is_ascii_digit(static_cast<char>(c))) {
        while (detail::is_ascii_digit(static_cast<char>(at(m_pointer + 1)))) ++m_pointer;
        return true;
    }
    // 2. Otherwise, if c is the EOF code point, "/", "?", "#", or url is special and c is "\":
    if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // 2.1. If buffer is not the empty string:
        if (!buffer().empty()) {
            // 2.1.2. Let port be the mathematical integer value of buffer in base ten.
            std::uint32_t value = 0;
            for (char d : buffer()) {
                value = value * 10 + static_cast<std::uint32_t>(d - '0');
                // 2.1.3. If port is greater than 2^16 - 1, port-out-of-range, return failure.
                if (value > 65535) return false;
            }
            // 2.1.4. Set url's port to null if port is url's scheme's default port; otherwise to port.
            const auto port_value = static_cast<std::uint16_t>(value);
            if (m_default_port == port_value) {
                m_url.port.reset();
            } else {
                m_url.port = port_value;
            }
        }
        // 2.3. Set state to path start state and decrease pointer by 1.
        reconsume_in(State::PathStart);
        return true;
    }
    // 3. Otherwise, port-invalid validation error, return failure.
    return false;
}

// https://url.spec.whatwg.org/#file-host-state
bool Parser::file_host(int c) {
    // 1. If c is the EOF code point, "/", "\", "?", or "#", then decrease pointer by 1 and then:
    if (c == END_OF_INPUT || c == '/' || c == '\\' || c == '?' || c == '#') {
        const auto host = buffer();
        --m_pointer;
        if (is_windows_drive_letter(host)) {
            // 1.1. A Windows drive letter quirk: buffer is not reset here and instead used in
            // the path state.
            m_buffer.assign({host[0], host[1]});
            m_state = State::Path;
        } else if (host.empty()) {
            // 1.2. Set url's host to the empty string; set state to path start state.
            m_url.host.emplace();
            m_state = State::PathStart;
        } else {
            // 1.3.1-1.3.2. Let host be the result of host parsing buffer with url is not special.
            auto& parsed = m_url.host.emplace();
            if (!detail::parse_host(host, detail::HostKind::Special, parsed)) return false;
            // 1.3.3. If host is "localhost", then set host to the empty string.
            if (parsed == "localhost") parsed.clear();
            // 1.3.5-1.3.6.
            m_state = State::PathStart;
        }
        return true;
    }
    // 2. Otherwise, append c to buffer.
    return true;
}

// https://url.spec.whatwg.org/#path-state
void Parser::path(int c) {
    const bool slash = c == '/' || (special() && c == '\\');
    // 1. If c is the EOF code point or "/", url is special and c is "\", or c is "?" or "#":
    if (c == END_OF_INPUT || slash || c == '?' || c == '#') {
        if (is_double_dot(m_buffer)) {
            // 1.2. Shorten url's path; then, unless c is a slash, append the empty string.
            shorten_path();
            if (!slash) m_url.path.emplace_back();
        } else if (is_single_dot(m_buffer) && !slash) {
            // 1.3. A single-dot segment not followed by a slash leaves an empty last segment.
            m_url.path.emplace_back();
        } else if (!is_single_dot(m_buffer)) {
            // 1.4.1. A Windows drive letter quirk: the first segment of a file URL is
            // normalised to "C:".
            if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer)) m_buffer[1] = ':';
            // 1.4.2. Append buffer to url's path.
            m_url.path.push_back(std::move(m_buffer));
        }
        // 1.5. Set buffer to the empty string.
        m_buffer.clear();
        if (c == '?') {
            // 1.6. Set url's query to the empty string and state to query state.
            start_query();
        } else if (c == '#') {
            // 1.7. Set url's fragment to the empty string and state to fragment state.
            start_fragment();
        }
        return;
    }
    // 2.3. UTF-8 percent-encode c using the path percent-encode set and append it to buffer.
    const auto run = take_run(segment_stops());
    m_buffer.reserve(m_buffer.size() + run.size());
    detail::append_percent_encoded(m_buffer, run, EncodeSet::Path);
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
void Parser::opaque_path(int c) {
    if (c == '?') {
        // 1. Set url's query to the empty string and state to query state.
        start_query();
    } else if (c == '#') {
        // 2. Set url's fragment to the empty string and state to fragment state.
        start_fragment();
    } else if (c != END_OF_INPUT) {
        // 4.3. UTF-8 percent-encode c using the C0 control percent-encode set and append it.
        auto run = take_run(STOP_QUERY | STOP_HASH);
        // 3. A space right before "?" or "#" is encoded, so that the path does not end in a
        // space that a later removal of the query or fragment would expose.
        const bool space_before_end = run.ends_with(' ') && !remaining().empty();
        if (space_before_end) run.remove_suffix(1);
        detail::append_percent_encoded(m_url.opaque_path, run, EncodeSet::C0Control);
        if (space_before_end) m_url.opaque_path += "%20";
    }
}

// https://url.spec.whatwg.org/#query-state
void Parser::query(int c) {
    // 3. Otherwise, append c to buffer. 2. If c is "#" or the EOF code point: percent-encode
    // buffer with the (special-)query percent-encode set and append it to url's query. The
    // whole buffer is one run, so it is encoded straight into the query.
    if (c != '#' && c != END_OF_INPUT) {
        const auto run = take_run(STOP_HASH);
        m_url.query->reserve(run.size());
        detail::append_percent_encoded(*m_url.query, run, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        return;
    }
    if (c == '#') {
        start_fragment();
    }
}

bool Parser::run() {
    // Keep running the state machine for each code point, up to and including the EOF code point.
    for (;; ++m_pointer) {
        const int c = at(m_pointer);
        switch (m_state) {
        case State::SchemeStart:
            if (!scheme_start(c)) return false;
            break;
        case State::Scheme:
            if (!scheme(c)) return false;
            break;
        case State::SpecialAuthoritySlashes:
            // https://url.spec.whatwg.org/#special-authority-slashes-state
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining().starts_with('/')) {
                ++m_pointer;
            } else {
                --m_pointer;
            }
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
            if (c != '/' && c != '\\') {
                reconsume_in(State::Authority);
                start_buffer();
            }
            break;
        case State::PathOrAuthority:
            // https://url.spec.whatwg.org/#path-or-authority-state
            if (c == '/') {
                enter_with_buffer(State::Authority);
            } else {
                reconsume_in(State::Path);
            }
            break;
        case State::Authority:
            if (!authority(c)) return false;
            break;
        case State::Host:
            if (!host(c)) return false;
            break;
        case State::Port:
            if (!port(c)) return false;
            break;
        case State::File:
            // https://url.spec.whatwg.org/#file-state: set url's host to the empty string.
            m_url.host = std::string();
            if (c == '/' || c == '\\') {
                m_state = State::FileSlash;
            } else {
                // 4.2 (no base): set state to path state and decrease pointer by 1.
                reconsume_in(State::Path);
            }
            break;
        case State::FileSlash:
            // https://url.spec.whatwg.org/#file-slash-state
            if (c == '/' || c == '\\') {
                enter_with_buffer(State::FileHost);
            } else {
                reconsume_in(State::Path);
            }
            break;
        case State::FileHost:
            if (!file_host(c)) return false;
            if (m_state == State::FileHost) take_run(STOP_SEGMENT | STOP_BACKSLASH);
            break;
        case State::PathStart:
            // https://url.spec.whatwg.org/#path-start-state
            if (special()) {
                // 1. If url is special: path state; a non-slash is processed again there.
                m_state = State::Path;
                if (c != '/' && c != '\\') --m_pointer;
            } else if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != END_OF_INPUT) {
                m_state = State::Path;
                if (c != '/') --m_pointer;
            }
            break;
        case State::Path:
            reserve_path();
            path(c);
            break;
        case State::OpaquePath: opaque_path(c); break;
        case State::Query: query(c); break;
        case State::Fragment:
            // https://url.spec.whatwg.org/#fragment-state
            if (c != END_OF_INPUT) {
                const auto run = take_run(0);
                m_url.fragment->reserve(run.size());
                detail::append_percent_encoded(*m_url.fragment, run, EncodeSet::Fragment);
            }
            break;
        }
        // If after a run pointer points to the EOF code point, the machine is done.
        if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) break;
    }
    return true;
}

}  // namespace

std::optional<Url> parse(std::string_view input) {
    std::string storage;
    // Built in place: the parser writes into the result's url, which is never moved.
    std::optional<Url> url(std::in_place);
    if (!Parser(preprocess(input, storage), *url).run()) url.reset();
    return url;
}

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) { return scheme_kind(scheme).default_port; }

}  // namespace kestrova::url
