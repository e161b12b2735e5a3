#pragma once

// Code-point helpers over UTF-8 text. Limits elsewhere count bytes; these
// only decide which characters a text holds and where its white space ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::text {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes consumed, at least 1
    bool well_formed;
};

// Decodes the code point at `pos` (< text.size()). An ill-formed sequence gives U+FFFD and
// consumes its maximal valid prefix, as the WHATWG Encoding Standard's UTF-8 decoder does.
CodePoint decode_code_point(std::string_view text, std::size_t pos);

// The text with every ill-formed sequence replaced by U+FFFD; well-formed text comes back as is.
std::string to_valid_utf8(std::string_view text);

// Whether the text holds no ill-formed sequence.
bool is_valid_utf8(std::string_view text);

// The Unicode White_Space characters.
bool is_white_space(char32_t c);

// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

bool contains_control(std::string_view text);
bool contains_white_space(std::string_view text);

// How much of a caller's input an error text quotes back: an answer must not grow with what
// a page sent.
inline constexpr std::size_t QUOTE_MAX_CHARS = 200;
// The first QUOTE_MAX_CHARS characters of `text`, then "…" when there were more.
std::string excerpt(std::string_view text);

}  // namespace kestrova::text
