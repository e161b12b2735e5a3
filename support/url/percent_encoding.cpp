#include "support/url/percent_encoding.h"

#include "support/url/url.h"

namespace kestrova::url::detail {
namespace {

constexpr EncodeTable make_table(EncodeSet set) {
    EncodeTable t;
    // https://url.spec.whatwg.org/#c0-control-percent-encode-set: C0 controls and every
    // code point above U+007E, that is every byte from 0x7F up.
    for (int c = 0; c <= 0x1F; ++c) t.encode[c] = true;
    for (int c = 0x7F; c <= 0xFF; ++c) t.encode[c] = true;
    auto add = [&t](std::string_view chars) {
        for (char c : chars) t.encode[static_cast<unsigned char>(c)] = true;
    };
    switch (set) {
    case EncodeSet::C0Control:
        break;
    case EncodeSet::Fragment:
        // https://url.spec.whatwg.org/#fragment-percent-encode-set
        add(" \"<>`");
        break;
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

constexpr std::array<EncodeTable, 8> k_tables = {
    make_table(EncodeSet::C0Control), make_table(EncodeSet::Fragment),
    make_table(EncodeSet::Query),     make_table(EncodeSet::SpecialQuery),
    make_table(EncodeSet::Path),      make_table(EncodeSet::Userinfo),
    make_table(EncodeSet::Component), make_table(EncodeSet::FormUrlencoded),
};

constexpr char k_hex_upper[] = "0123456789ABCDEF";

// Walks a byte string with the UTF-8 decoder of the Encoding Standard and reports
// each valid code point's bytes or each error position.
template <typename OnValid, typename OnError>
void utf8_walk(std::string_view bytes, OnValid on_valid, OnError on_error) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            on_valid(i, 1);
            ++i;
            continue;
        }
        int needed = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (b == 0xE0) lower = 0xA0;
            if (b == 0xED) upper = 0x9F;
            needed = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;
            needed = 3;
        } else {
            on_error();
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int seen = 0;
        while (seen < needed && j < n) {
            const auto cb = static_cast<unsigned char>(bytes[j]);
            if (cb < lower || cb > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++seen;
            ++j;
        }
        if (seen == needed) {
            on_valid(i, j - i);
        } else {
            // The offending byte (if any) is decoded afresh, as the decoder "prepends" it.
            on_error();
        }
        i = j;
    }
}

}  // namespace

const EncodeTable& encode_table(EncodeSet set) { return k_tables[static_cast<std::size_t>(set)]; }

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    const char buf[3] = {'%', k_hex_upper[byte >> 4], k_hex_upper[byte & 0xF]};
    out.append(buf, 3);
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
    const EncodeTable& table = encode_table(set);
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

bool is_valid_utf8(std::string_view bytes) {
    // Most input is ASCII; only look closer when it is not.
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return true;
    bool valid = true;
    utf8_walk(bytes, [](std::size_t, std::size_t) {}, [&valid] { valid = false; });
    return valid;
}

std::string utf8_decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    utf8_walk(
        bytes, [&](std::size_t at, std::size_t len) { out.append(bytes.substr(at, len)); },
        [&] { out.append("\xEF\xBF\xBD"); });
    return out;
}

}  // namespace kestrova::url::detail

namespace kestrova::url {

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '%' && i + 2 < input.size() && detail::is_ascii_hex(input[i + 1]) &&
            detail::is_ascii_hex(input[i + 2])) {
            out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace kestrova::url
