#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/url/url.h"

namespace kestrova::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct ParseCase {
    const char* input;
    Pairs pairs;
};

class FormParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FormParse, decodes_pairs) { EXPECT_EQ(form_urlencoded_parse(GetParam().input), GetParam().pairs); }

INSTANTIATE_TEST_SUITE_P(Splitting, FormParse,
                         testing::Values(ParseCase{"", {}}, ParseCase{"&&&", {}},
                                         ParseCase{"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
                                         ParseCase{"note", {{"note", ""}}}, ParseCase{"note=", {{"note", ""}}},
                                         ParseCase{"=x", {{"", "x"}}}, ParseCase{"a=b=c", {{"a", "b=c"}}},
                                         ParseCase{"a=1&&a=2&", {{"a", "1"}, {"a", "2"}}}));

INSTANTIATE_TEST_SUITE_P(Decoding, FormParse,
                         testing::Values(
                             // "+" is a space, but an escaped plus stays a plus.
                             ParseCase{"t=a+b%2Bc%20d", {{"t", "a b+c d"}}}, ParseCase{"n%6Fte=1", {{"note", "1"}}},
                             ParseCase{"%26=%3D", {{"&", "="}}}, ParseCase{"x=%zz%4", {{"x", "%zz%4"}}},
                             ParseCase{"x=%c3%a9", {{"x", "\xC3\xA9"}}}, ParseCase{"x=\xC3\xA9", {{"x", "\xC3\xA9"}}},
                             // Bytes that are not UTF-8 become U+FFFD, one per maximal ill-formed part.
                             ParseCase{"x=%FF%C3", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
                             ParseCase{"x=%E2%82%41",
                                       {{"x",
                                         "\xEF\xBF\xBD"
                                         "A"}}},
                             ParseCase{"x=%00", {{"x", std::string(1, '\0')}}}));

struct SerializeCase {
    Pairs pairs;
    const char* output;
};

class FormSerialize : public testing::TestWithParam<SerializeCase> {};

TEST_P(FormSerialize, encodes_pairs) {
    const auto& c = GetParam();
    const auto encoded = form_urlencoded_serialize(c.pairs);
    EXPECT_EQ(encoded, c.output);
    EXPECT_EQ(form_urlencoded_parse(encoded), c.pairs);  // the parser undoes the serialiser
}

INSTANTIATE_TEST_SUITE_P(
    ByteSet, FormSerialize,
    testing::Values(SerializeCase{{}, ""}, SerializeCase{{{"", ""}}, "="},
                    SerializeCase{{{"a", "1"}, {"b", ""}}, "a=1&b="},
                    // Letters, digits and "*-._" stay; space is "+"; everything else is upper-case %XX.
                    SerializeCase{{{"q", "AZaz09*-._"}}, "q=AZaz09*-._"}, SerializeCase{{{"q", "a b+c"}}, "q=a+b%2Bc"},
                    SerializeCase{{{"filter", "kind != \"inbox\""}, {"perPage", "1"}},
                                  "filter=kind+%21%3D+%22inbox%22&perPage=1"},
                    SerializeCase{{{"", "x"}, {"", ""}}, "=x&="},
                    SerializeCase{{{"q", "!'()~&=%/?#"}}, "q=%21%27%28%29%7E%26%3D%25%2F%3F%23"},
                    SerializeCase{{{"caf\xC3\xA9", "\xE2\x9C\x93"}}, "caf%C3%A9=%E2%9C%93"},
                    SerializeCase{{{"nl", "a\nb\r"}}, "nl=a%0Ab%0D"}));

TEST(PercentDecode, decodes_only_complete_escapes) {
    EXPECT_EQ(percent_decode("%41%2f%2F"), "A//");
    EXPECT_EQ(percent_decode("%"), "%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%%41"), "%A");
    EXPECT_EQ(percent_decode("%g1+"), "%g1+");
    EXPECT_EQ(percent_decode("a%00b"), std::string("a\0b", 3));
    EXPECT_EQ(percent_decode("%ff"), "\xFF");  // bytes, no UTF-8 check
}

}  // namespace
}  // namespace kestrova::url
