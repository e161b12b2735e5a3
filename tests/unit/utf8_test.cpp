// The one UTF-8 decoder: which sequences are well formed, and how the lossy form replaces
// the rest (one U+FFFD per maximal valid prefix, as the Encoding Standard's decoder does).

#include "support/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::text {
namespace {

// Each case pairs an input with its expected lossy form, so a maximal valid prefix becomes one
// replacement while a byte that can never start a sequence becomes its own, e.g. "\xE2\x82z" gives
// R+"z" but "\xC0\x80" gives R+R.
TEST(Utf8, replaces_each_maximal_ill_formed_prefix) {
    struct Case {
        const char* what;
        std::string input;
        std::string lossy;
    };
    // U+FFFD encoded in UTF-8.
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"ASCII", "abc", "abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"stray continuation byte", "a\x80z", "a" + R + "z"},
        {"truncated sequence is one replacement", "\xE2\x82z", R + "z"},
        {"truncated at the end", "\xF0\x9F\x98", R},
        {"overlong two-byte lead", "\xC0\x80", R + R},
        {"overlong three-byte form", "\xE0\x80\x80", R + R + R},
        {"surrogate half", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"lead byte F5", "\xF5\x80\x80\x80", R + R + R + R},
        {"lead byte F7", "\xF7\xBF\xBF\xBF", R + R + R + R},
        {"lead byte FF", "\xFF", R},
        {"bad byte is decoded afresh", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.input), c.lossy) << c.what;
        // Validity is derived from the lossy result: "a\x80z" turns into "a"+R+"z", which differs,
        // so it must be reported ill formed.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.lossy) << c.what;
    }
}

TEST(Utf8, decodes_code_point_values) {
    EXPECT_EQ(decode_code_point("\xC3\xA9", 0).value, U'\u00E9');
    EXPECT_EQ(decode_code_point("\xF0\x9F\x98\x80", 0).value, U'\U0001F600');
    // F5 never starts a sequence, so decoding consumes just that byte and reports U+FFFD, leaving
    // "\x80" for the next call.
    const CodePoint bad = decode_code_point("\xF5\x80", 0);
    EXPECT_FALSE(bad.well_formed);
    EXPECT_EQ(bad.length, 1u);
    EXPECT_EQ(bad.value, U'\uFFFD');
}

}  // namespace
}  // namespace kestrova::text
