// application/x-www-form-urlencoded, https://url.spec.whatwg.org/#application/x-www-form-urlencoded

#include "support/text/utf8.h"
#include "support/url/percent_encoding.h"
#include "support/url/url.h"

namespace kestrova::url {
namespace {

std::string decode_form_component(std::string_view bytes) {
    // 3.4. Replace any "+" in name and value with 0x20 (SP).
    std::string plus_as_space(bytes);
    for (char& c : plus_as_space) {
        if (c == '+') c = ' ';
    }
    // 3.5. UTF-8 decode without BOM the percent-decoding of each.
    std::string decoded = percent_decode(plus_as_space);
    if (text::is_valid_utf8(decoded)) return decoded;
    return text::to_valid_utf8(decoded);
}

}  // namespace

// https://url.spec.whatwg.org/#concept-urlencoded-parser
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> output;
    // 1. Let sequences be the result of splitting input on 0x26 (&).
    std::size_t start = 0;
    while (start <= input.size()) {
        auto end = input.find('&', start);
        if (end == std::string_view::npos) end = input.size();
        const auto sequence = input.substr(start, end - start);
        start = end + 1;
        // 3.1. If bytes is the empty byte sequence, then continue.
        if (sequence.empty()) continue;
        // 3.2-3.3. Split at the first "=", or take the whole sequence as the name.
        const auto eq = sequence.find('=');
        const auto name = eq == std::string_view::npos ? sequence : sequence.substr(0, eq);
        const auto value = eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
        output.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-urlencoded-serializer with UTF-8
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& pairs) {
    const auto& table = detail::encode_table(detail::EncodeSet::FormUrlencoded);
    auto append = [&table](std::string& out, std::string_view bytes) {
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == ' ') {
                out.push_back('+');
            } else if (detail::in_encode_set(byte, table)) {
                detail::append_percent_encoded_byte(out, byte);
            } else {
                out.push_back(c);
            }
        }
    };
    std::string output;
    for (const auto& [name, value] : pairs) {
        if (!output.empty()) output.push_back('&');  // every pair writes at least "="
        append(output, name);
        output.push_back('=');
        append(output, value);
    }
    return output;
}

}  // namespace kestrova::url
