/*
 * Builds one 256-entry lookup table per percent-encode set at compile time and uses them to
 * percent-encode byte strings, plus the Standard's percent-decode. make_table starts from the C0
 * control set and adds characters cumulatively, so each set in the chain after Query contains the
 * one before it. encode_table picks a row by the enum's value, and append_percent_encoded checks
 * each input byte against that row.
 */
#include "support/url/percent_encoding.h"

#include "support/url/url.h"

namespace kestrova::url::detail {
namespace {

constexpr EncodeTable make_table(EncodeSet set) {
    // The table is value-initialised, so every byte starts as not encoded.
    EncodeTable t;
    // https://url.spec.whatwg.org/#c0-control-percent-encode-set: C0 controls and every
    // code point above U+007E, that is every byte from 0x7F up.
    for (int c = 0; c <= 0x1F; ++c) t.encode[c] = true;
    for (int c = 0x7F; c <= 0xFF; ++c) t.encode[c] = true;
    // The cast keeps bytes above 0x7F from becoming negative indices.
    auto add = [&t](std::string_view chars) {
        for (char c : chars) t.encode[static_cast<unsigned char>(c)] = true;
    };
    switch (set) {
    case EncodeSet::C0Control: break;
    case EncodeSet::Fragment:
        // https://url.spec.whatwg.org/#fragment-percent-encode-set
        add(" \"<>`");
        break;
    // These cases share one cascade: each later set adds to the characters of the earlier ones and
    // stops at its own break. For example, Userinfo gets the query, path and userinfo characters
    // but not the apostrophe that only SpecialQuery and FormUrlencoded add.
    case EncodeSet::Query:
    case EncodeSet::SpecialQuery:
    case EncodeSet::Path:
    case EncodeSet::Userinfo:
    case EncodeSet::Component:
    case EncodeSet::FormUrlencoded:
        // https://url.spec.whatwg.org/#query-percent-encode-set
        add(" \"#<>");
        if (set == EncodeSet::SpecialQuery) add("'");  // #special-query-percent-encode-set
        if (set == EncodeSet::Query || set == EncodeSet::SpecialQuery) break;
        add("?^`{}");  // #path-percent-encode-set
        if (set == EncodeSet::Path) break;
        add("/:;=@[\\]|");  // #userinfo-percent-encode-set
        if (set == EncodeSet::Userinfo) break;
        add("$%&+,");  // #component-percent-encode-set
        if (set == EncodeSet::Component) break;
        add("!'()~");  // #application-x-www-form-urlencoded-percent-encode-set
        break;
    }
    return t;
}

// The order must match EncodeSet's declaration order, because encode_table indexes this array by
// the enum's underlying value.
constexpr std::array<EncodeTable, 8> TABLES = {
    make_table(EncodeSet::C0Control),    make_table(EncodeSet::Fragment),       make_table(EncodeSet::Query),
    make_table(EncodeSet::SpecialQuery), make_table(EncodeSet::Path),           make_table(EncodeSet::Userinfo),
    make_table(EncodeSet::Component),    make_table(EncodeSet::FormUrlencoded),
};

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

}  // namespace

const EncodeTable& encode_table(EncodeSet set) { return TABLES[static_cast<std::size_t>(set)]; }

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    // For example, byte 0x2F gives high nibble 2 and low nibble F, so "%2F" is appended.
    const char buf[3] = {'%', HEX_UPPER[byte >> 4], HEX_UPPER[byte & 0xF]};
    out.append(buf, 3);
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
    const EncodeTable& table = encode_table(set);
    // run marks the start of the pending stretch of bytes that are copied unchanged. For example,
    // "a b" with the Fragment set appends "a", then "%20", then "b" at the end.
    std::size_t run = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        if (!in_encode_set(byte, table)) continue;
        out.append(input.data() + run, i - run);
        append_percent_encoded_byte(out, byte);
        run = i + 1;
    }
    out.append(input.data() + run, input.size() - run);
}

}  // namespace kestrova::url::detail

namespace kestrova::url {

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        // A '%' needs two hex digits after it. A lone '%' or one followed by non-hex, as in "%zz"
        // or a trailing "%4", is copied as it is.
        if (c == '%' && i + 2 < input.size() && detail::is_ascii_hex(input[i + 1]) &&
            detail::is_ascii_hex(input[i + 2])) {
            // For example, "%4a" decodes to 4 * 16 + 10 = 74, which is 'J'.
            out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace kestrova::url
