#include "support/url/host.h"

#include <unicode/uidna.h>

#include <charconv>
#include <memory>

#include "support/text/utf8.h"
#include "support/url/percent_encoding.h"
#include "support/url/url.h"

namespace kestrova::url::detail {
namespace {

enum : std::uint8_t { FORBIDDEN_HOST = 1, FORBIDDEN_DOMAIN = 2 };

constexpr std::array<std::uint8_t, 256> make_forbidden_table() {
    std::array<std::uint8_t, 256> t{};
    // https://url.spec.whatwg.org/#forbidden-host-code-point
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
        t[static_cast<unsigned char>(c)] = FORBIDDEN_HOST | FORBIDDEN_DOMAIN;
    }
    // https://url.spec.whatwg.org/#forbidden-domain-code-point adds C0 controls, "%" and DELETE.
    for (int c = 0; c <= 0x1F; ++c) t[c] |= FORBIDDEN_DOMAIN;
    t['%'] |= FORBIDDEN_DOMAIN;
    t[0x7F] |= FORBIDDEN_DOMAIN;
    return t;
}
constexpr auto FORBIDDEN = make_forbidden_table();

bool is_forbidden_host_code_point(char c) { return FORBIDDEN[static_cast<unsigned char>(c)] & FORBIDDEN_HOST; }
bool is_forbidden_domain_code_point(char c) { return FORBIDDEN[static_cast<unsigned char>(c)] & FORBIDDEN_DOMAIN; }

// https://url.spec.whatwg.org/#ipv4-number-parser; the flag of the Standard only feeds
// validation errors, which we do not report.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty()) return std::nullopt;
    // 2-5. Pick the radix from the prefix.
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return (0, true).
    if (input.empty()) return 0;
    // 7-8. Only radix-R digits; the value saturates so that a long number still compares as too big.
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = -1;
        if (radix == 16 && is_ascii_hex(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        if (digit < 0) return std::nullopt;
        if (value < (std::uint64_t{1} << 40))
            value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    // 1-2. Split on ".", dropping one empty last part unless it is the only one.
    if (!input.empty() && input.back() == '.') {
        input.remove_suffix(1);
        if (input.empty()) return false;  // The single part was "": not a number.
    }
    const auto dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // 3. If last is non-empty and contains only ASCII digits, then return true.
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(c);
        if (digits) return true;
    }
    // 4. If parsing last as an IPv4 number does not return failure, then return true.
    return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
bool parse_opaque_host(std::string_view input, std::string& out) {
    // 1. If input contains a forbidden host code point, then return failure.
    for (char c : input) {
        if (is_forbidden_host_code_point(c)) return false;
    }
    // 2-3 only report validation errors. 4. Return the C0-control percent-encoding of input.
    out.clear();
    out.reserve(input.size());
    append_percent_encoded(out, input, EncodeSet::C0Control);
    return true;
}

struct UidnaDeleter {
    void operator()(UIDNA* p) const { uidna_close(p); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaDeleter>;

// One UTS #46 processor for the whole program: ICU allows concurrent use of a UIDNA, and
// it never changes after it is opened.
const UIDNA* uts46() {
    static const UidnaPtr instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return UidnaPtr(U_SUCCESS(status) ? p : nullptr);
    }();
    return instance.get();
}

// ICU always checks hyphens and DNS lengths; with CheckHyphens and VerifyDnsLength false
// the Standard ignores those results.
constexpr std::uint32_t IGNORED_IDNA_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool needs_uts46(std::string_view domain) {
    // For ASCII without any "xn--" label, UTS #46 ToASCII is ASCII lower-casing.
    for (std::size_t i = 0; i < domain.size(); ++i) {
        const auto b = static_cast<unsigned char>(domain[i]);
        if (b >= 0x80) return true;
        if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 && ascii_lower(domain[i]) == 'x' &&
            ascii_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
    if (!needs_uts46(domain)) {
        out.assign(domain);
        for (char& c : out) c = ascii_lower(c);
    } else {
        // 1. Run Unicode ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength false,
        // CheckBidi and CheckJoiners true, nontransitional processing.
        const UIDNA* idna = uts46();
        // ICU counts in int32_t; a name that long is no domain.
        if (idna == nullptr || domain.size() > (1u << 28)) return false;
        out.resize(domain.size() * 4 + 64);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        auto length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length) + 1);
            status = U_ZERO_ERROR;
            info = UIDNA_INFO_INITIALIZER;
            length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
        }
        // 2. If result is a failure value, return failure.
        if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) return false;
        out.resize(static_cast<std::size_t>(length));
    }
    // 3. If result is the empty string or holds a forbidden domain code point, return failure.
    if (out.empty()) return false;
    for (char c : out) {
        if (is_forbidden_domain_code_point(c)) return false;
    }
    return true;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on ".".
    // 2. If the last item in parts is the empty string, remove it when parts has more than one item.
    if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
    // 3. If parts's size is greater than 4, then return failure.
    // 4-5. Parse every part as an IPv4 number.
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const auto dot = input.find('.', start);
        const auto part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == numbers.size()) return std::nullopt;
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers[count++] = *n;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // 8. If the last item is greater than or equal to 256^(5 - numbers's size), then return failure.
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    // 9-12. Combine.
    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void append_ipv4(std::string& out, std::uint32_t address) {
    char buffer[16];
    char* end = buffer;
    for (int i = 3; i >= 0; --i) {
        end = std::to_chars(end, buffer + sizeof buffer, (address >> (8 * i)) & 0xFF).ptr;
        if (i != 0) *end++ = '.';
    }
    out.append(buffer, end);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    // 1-4. address is eight 0 pieces; pieceIndex 0, compress null, pointer at the start.
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    std::size_t pointer = 0;
    const std::size_t n = input.size();
    auto c = [&]() -> int { return pointer < n ? static_cast<unsigned char>(input[pointer]) : -1; };
    // 5. If c is ":", then remaining must start with ":".
    if (c() == ':') {
        if (pointer + 1 >= n || input[pointer + 1] != ':') return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (c() != -1) {
        // 6.1. If pieceIndex is 8, then return failure.
        if (piece_index == 8) return std::nullopt;
        // 6.2. If c is ":", compress here (only once).
        if (c() == ':') {
            if (compress != -1) return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 6.3-6.4. Up to four hex digits.
        unsigned value = 0;
        int length = 0;
        while (length < 4 && c() != -1 && is_ascii_hex(static_cast<char>(c()))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(c())));
            ++pointer;
            ++length;
        }
        // 6.5. If c is ".", the rest is an IPv4 address in the last two pieces.
        if (c() == '.') {
            if (length == 0) return std::nullopt;
            pointer -= static_cast<std::size_t>(length);
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (c() != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return std::nullopt;
                while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
                    const int number = c() - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // 6.6. If c is ":", it must not end the input.
        if (c() == ':') {
            ++pointer;
            if (c() == -1) return std::nullopt;
        } else if (c() != -1) {
            // 6.7. Anything else is failure.
            return std::nullopt;
        }
        // 6.8-6.9.
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // 7. Move the pieces after the compression point to the end.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Without compression all eight pieces must be given.
        return std::nullopt;
    }
    return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address) {
    // 2. compress is the first longest run of two or more 0 pieces.
    int compress = -1;
    int best = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    bool ignore0 = false;
    static constexpr char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned nibble = (v >> shift) & 0xF;
            if (nibble != 0 || started || shift == 0) {
                out.push_back(HEX[nibble]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
}

bool parse_host(std::string_view input, HostKind kind, std::string& out) {
    // 1. If input starts with "[", it must end with "]" and hold an IPv6 address.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return false;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return false;
        out.assign(1, '[');
        append_ipv6(out, *address);
        out.push_back(']');
        return true;
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (kind == HostKind::Opaque) return parse_opaque_host(input, out);
    // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of input.
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        decoded = percent_decode(input);
        if (!text::is_valid_utf8(decoded)) decoded = text::to_valid_utf8(decoded);
        domain = decoded;
    }
    // 5-6. Let asciiDomain be the result of running domain to ASCII with domain and false.
    if (!domain_to_ascii(domain, out)) return false;
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    if (ends_in_a_number(out)) {
        auto address = parse_ipv4(out);
        if (!address) return false;
        out.clear();
        append_ipv4(out, *address);
    }
    // 8. Return asciiDomain.
    return true;
}

}  // namespace kestrova::url::detail
