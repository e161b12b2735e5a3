#pragma once

// Test parameters as they appear in test names and logs. Control characters (U+0000 to
// U+001F, U+007F to U+009F) and bytes that are not UTF-8 are written as escapes, and so is
// the reverse solidus that starts one, so that a test log stays text that grep reads.

#include <cstdio>
#include <string>
#include <string_view>

#include "support/text/utf8.h"

namespace kestrova::test_log {

inline std::string printable(std::string_view text) {
    std::string out;
    char escape[16];
    for (std::size_t at = 0; at < text.size();) {
        const auto point = text::decode_code_point(text, at);
        if (!point.well_formed) {
            for (std::size_t i = 0; i < point.length; ++i) {
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at + i]));
                out += escape;
            }
        } else if (point.value == '\\') {
            out += "\\\\";
        } else if (text::is_control(point.value)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(point.value));
            out += escape;
        } else {
            out.append(text.substr(at, point.length));
        }
        at += point.length;
    }
    return out;
}

}  // namespace kestrova::test_log
