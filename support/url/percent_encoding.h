#pragma once

// Percent-encoding and the byte-level helpers the parser and the form codec share.
// https://url.spec.whatwg.org/#percent-encoded-bytes

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::url::detail {

// https://url.spec.whatwg.org/#c0-control-percent-encode-set and the sets built on it.
enum class EncodeSet : std::uint8_t {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded,
};

// One row per EncodeSet, one entry per byte; every byte above 0x7E is in every set.
struct EncodeTable {
    std::array<bool, 256> encode{};
};

const EncodeTable& encode_table(EncodeSet set);

inline bool in_encode_set(unsigned char byte, const EncodeTable& table) { return table.encode[byte]; }

// Appends "%XX" (upper-case hex) for one byte.
void append_percent_encoded_byte(std::string& out, unsigned char byte);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, on input that is already UTF-8:
// encoding each byte of a code point's UTF-8 form is the same as encoding the code point.
// Bytes that stay as they are go out in runs.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

inline bool is_ascii_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace kestrova::url::detail
