/*
 * Decodes UTF-8 one code point at a time, with bounds that depend on the lead byte for the second
 * byte. Every other function walks the text by calling decode_code_point and advancing by its
 * length. That length is always at least 1, so each loop makes progress even over ill-formed
 * bytes.
 */
#include "support/text/utf8.h"

namespace kestrova::text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

unsigned char byte_at(std::string_view text, std::size_t pos) { return static_cast<unsigned char>(text[pos]); }

}  // namespace

CodePoint decode_code_point(std::string_view text, std::size_t pos) {
    const unsigned char first = byte_at(text, pos);
    if (first < 0x80) {
        return {first, 1, true};
    }
    // The lower and upper bounds apply to the next continuation byte; only the lead's second byte
    // gets tighter ones.
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t value = 0;
    // Lead bytes C0, C1 and F5 to FF, and any stray continuation byte, fall to the else branch and
    // consume one byte.
    if (first >= 0xC2 && first <= 0xDF) {
        needed = 1;
        value = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        // E0 and ED bounds keep out overlong forms and surrogates.
        if (first == 0xE0) lower = 0xA0;
        if (first == 0xED) upper = 0x9F;
        needed = 2;
        value = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        // F0 needs at least 90 to keep out overlong forms; F4 allows at most 8F to stay within
        // U+10FFFF.
        if (first == 0xF0) lower = 0x90;
        if (first == 0xF4) upper = 0x8F;
        needed = 3;
        value = first & 0x07;
    } else {
        return {REPLACEMENT, 1, false};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < needed; ++i) {
        // A sequence cut off by the end is consumed whole: a trailing E2 82 gives U+FFFD of length
        // 2.
        if (pos + length >= text.size()) {
            return {REPLACEMENT, length, false};
        }
        const unsigned char next = byte_at(text, pos + length);
        // The offending byte is not consumed: E2 41 gives length 1, and 41 is then read as "A".
        if (next < lower || next > upper) {
            return {REPLACEMENT, length, false};
        }
        lower = 0x80;
        upper = 0xBF;
        // For E2 82 AC the value goes 2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
        ++length;
    }
    return {value, length, true};
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_code_point(text, pos);
        if (cp.well_formed) {
            out.append(text.substr(pos, cp.length));
        } else {
            // U+FFFD encoded in UTF-8.
            out += "\xEF\xBF\xBD";
        }
        pos += cp.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // Most text is ASCII; only decode where it is not.
        if (byte_at(text, pos) < 0x80) {
            ++pos;
            continue;
        }
        const CodePoint cp = decode_code_point(text, pos);
        if (!cp.well_formed) return false;
        pos += cp.length;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim_white_space(std::string_view text) {
    // begin stays at text.size() until the first non-space character. Ill-formed bytes decode to
    // U+FFFD, which is not white space, so they are kept.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_code_point(text, pos);
        if (!is_white_space(cp.value)) {
            if (begin == text.size()) begin = pos;
            end = pos + cp.length;
        }
        pos += cp.length;
    }
    // Empty or all-space text gives an empty view.
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

namespace {

template <typename Predicate>
bool contains_code_point(std::string_view text, Predicate predicate) {
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_code_point(text, pos);
        if (predicate(cp.value)) return true;
        pos += cp.length;
    }
    return false;
}

}  // namespace

bool contains_control(std::string_view text) { return contains_code_point(text, is_control); }

bool contains_white_space(std::string_view text) { return contains_code_point(text, is_white_space); }

std::string excerpt(std::string_view text) {
    std::size_t pos = 0;
    // Counts code points, an ill-formed sequence counting as one, so the cut never splits a
    // sequence.
    for (std::size_t chars = 0; pos < text.size() && chars < QUOTE_MAX_CHARS; ++chars) {
        pos += decode_code_point(text, pos).length;
    }
    // Text of exactly QUOTE_MAX_CHARS characters comes back whole, without "…".
    if (pos >= text.size()) {
        return std::string(text);
    }
    return std::string(text.substr(0, pos)) + "\u2026";
}

}  // namespace kestrova::text
