// Standard base64 both ways, the strict decoder's first-fault texts, and unpadded base64url.

#include "support/text/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova::text {
namespace {

// Lengths 0 through 11 cover each remainder of length modulo 3 four times. A byte is appended only
// after each pass, so the first pass checks the empty string. Each byte is 0xFF minus 37 times the
// length, truncated to char, so high and low byte values both occur.
TEST(Base64, round_trips_every_remainder) {
    std::string bytes;
    for (int length = 0; length < 12; ++length) {
        const std::string encoded = encode_base64(bytes);
        // Padded output is a multiple of four characters for every length, including zero for the
        // empty input.
        EXPECT_EQ(encoded.size() % 4, 0u);
        const auto decoded = decode_base64(encoded);
        // ASSERT ends the test before `*decoded` is read on failure, and the message shows the
        // encoded text with the decoder's error.
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes);
        bytes.push_back(static_cast<char>(0xFF - length * 37));
    }
    EXPECT_EQ(encode_base64("hello"), "aGVsbG8=");
    // The bytes FB FF encode to '+' and '/', the two symbols that differ between standard base64
    // and base64url.
    EXPECT_EQ(encode_base64(std::string("\xFB\xFF", 2)), "+/8=");
}

TEST(Base64, decoding_names_the_first_fault) {
    struct Case {
        const char* text;
        std::string expected;  // decoded bytes, or the failure text
    };
    // One expected string serves both outcomes: decoded bytes for valid text, or the exact error
    // text otherwise. Only one fault is reported per input; for example, "aGVsbG8==" is nine
    // characters long, yet it is refused for the '=' at offset 7 rather than for its length.
    const std::vector<Case> cases = {
        // valid
        {"", ""},
        {"aGVsbG8=", "hello"},
        {"aGVsbA==", "hell"},
        {"aGVs", "hel"},
        {"+/8=", "\xFB\xFF"},
        // padding
        {"aGVsbG8", "Invalid padding"},
        {"aGVsbA=", "Invalid padding"},
        {"aGVsbA", "Invalid padding"},
        {"aGVsbG8==", "Invalid symbol 61, offset 7."},
        {"aGVs====", "Invalid symbol 61, offset 4."},
        {"A===", "Invalid symbol 61, offset 1."},
        {"====", "Invalid symbol 61, offset 0."},
        {"AA=A", "Invalid symbol 61, offset 2."},
        {"AB=CAAAA", "Invalid symbol 61, offset 2."},
        // length
        {"A", "Invalid input length: 1"},
        {"AAAAA", "Invalid input length: 5"},
        {"AAAAA=", "Invalid symbol 61, offset 5."},
        // symbols
        {"A!AA", "Invalid symbol 33, offset 1."},
        {"AAAA\nAAAA", "Invalid symbol 10, offset 4."},
        {"-_AA", "Invalid symbol 45, offset 0."},
        {"AA\xC3\xA9", "Invalid symbol 195, offset 2."},
        // a stray last character is named before an earlier bad one
        {"A!AAB\n", "Invalid symbol 33, offset 1."},
        {"A!AA\n", "Invalid symbol 10, offset 4."},
        // trailing bits
        {"aGVsbG9=", "Invalid last symbol 57, offset 6."},
        {"AB==", "Invalid last symbol 66, offset 1."},
        {"AAB=", "Invalid last symbol 66, offset 2."},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_base64(c.text);
        // The ternary folds success and failure into one string, and the streamed text names the
        // failing case.
        EXPECT_EQ(decoded ? *decoded : decoded.error(), c.expected) << c.text;
    }
}

TEST(Base64url, decodes_only_canonical_unpadded_text) {
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    // An expected nullopt accepts any failure, because base64url errors are compared only as
    // absence. "TR" fails because 'R' leaves nonzero bits after the single byte that "TQ" carries.
    const std::vector<Case> cases = {
        // valid
        {"", std::string()},
        {"TQ", std::string("M")},
        {"TWE", std::string("Ma")},
        {"TWFu", std::string("Man")},
        {"-_8", std::string("\xfb\xff")},
        {"eyJpZCI6ImEifQ", std::string(R"({"id":"a"})")},
        // padding and characters of the other alphabet
        {"TQ==", std::nullopt},
        {"TWE=", std::nullopt},
        {"+_8", std::nullopt},
        {"-/8", std::nullopt},
        {"TW Fu", std::nullopt},
        {"TWFu\n", std::nullopt},
        {"TW\xc3\xa9", std::nullopt},
        // one character over cannot carry a byte
        {"T", std::nullopt},
        {"TWFuT", std::nullopt},
        // bits left over in the last character must be zero
        {"TR", std::nullopt},
        {"TWF", std::nullopt},
    };
    for (const auto& c : cases) {
        // Comparing two optionals checks presence and bytes together.
        EXPECT_EQ(decode_base64url(c.text), c.bytes) << "text: " << c.text;
    }
}

}  // namespace
}  // namespace kestrova::text
