/*
 * Turns bytes into padded standard base64 and back. Decoding runs every full quad but the last
 * through a reverse lookup table. It then checks the last quad or the short rest on its own for
 * padding, length and leftover bits. The base64url decoder maps its alphabet onto the standard
 * one, pads, and reuses the strict decoder.
 */
#include "support/text/base64.h"

#include <array>
#include <cstdint>
#include <utility>

namespace kestrova::text {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char PAD = '=';
constexpr std::uint8_t INVALID = 0xFF;

// Every byte maps to its 6-bit value or to INVALID, so one lookup both decodes a symbol and
// rejects a stranger.
constexpr std::array<std::uint8_t, 256> decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table) {
        value = INVALID;
    }
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto VALUES = decode_table();

std::uint8_t value_of(char c) { return VALUES[static_cast<unsigned char>(c)]; }

std::string invalid_symbol(char c, std::size_t offset) {
    return "Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " + std::to_string(offset) +
           ".";
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes becomes four characters: 4 bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
    };
    // Each full group packs three bytes into 24 bits and writes four 6-bit symbols, highest first.
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(ALPHABET[(n >> shift) & 63]);
        }
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte gives two symbols and "==", two give three symbols and "=": "M"
        // becomes "TQ==".
        const std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        out.push_back(ALPHABET[(n >> 18) & 63]);
        out.push_back(ALPHABET[(n >> 12) & 63]);
        out.push_back(rest == 2 ? ALPHABET[(n >> 6) & 63] : PAD);
        out.push_back(PAD);
    }
    return out;
}

Result<std::string> decode_base64(std::string_view text) {
    const std::size_t remainder = text.size() % 4;
    // A single symbol over cannot carry a byte; a stray character there (a line break, say)
    // is named before anything else.
    if (remainder == 1 && text.back() != PAD && value_of(text.back()) == INVALID) {
        return make_error(invalid_symbol(text.back(), text.size() - 1));
    }
    // Every quad but the last is plain symbols; the last (or the incomplete rest) may pad.
    std::size_t body = text.size() - remainder;
    // Length 8 gives a body of 4, leaving the last quad to the tail loop; length 10 gives a body
    // of 8 and a tail of two symbols.
    if (remainder == 0) {
        body = body >= 4 ? body - 4 : 0;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t n = 0;
        for (std::size_t j = i; j < i + 4; ++j) {
            const std::uint8_t value = value_of(text[j]);
            if (value == INVALID) {
                return make_error(invalid_symbol(text[j], j));
            }
            n = n << 6 | value;
        }
        out.push_back(static_cast<char>(n >> 16));
        out.push_back(static_cast<char>(n >> 8 & 0xFF));
        out.push_back(static_cast<char>(n & 0xFF));
    }

    std::array<std::uint8_t, 4> symbols{};
    std::size_t count = 0;
    std::size_t padding = 0;
    std::size_t first_padding = 0;
    char last_symbol = 0;
    // The tail is at most four characters, so symbols never overflows.
    for (std::size_t at = body; at < text.size(); ++at) {
        const char c = text[at];
        if (c == PAD) {
            // Padding may only follow two or three symbols of the last quad.
            if (at - body < 2) {
                return make_error(invalid_symbol(c, at));
            }
            if (padding == 0) {
                first_padding = at;
            }
            ++padding;
            continue;
        }
        // A symbol after padding is reported at the first "=", not at the symbol itself.
        if (padding > 0) {
            return make_error(invalid_symbol(PAD, first_padding));
        }
        const std::uint8_t value = value_of(c);
        if (value == INVALID) {
            return make_error(invalid_symbol(c, at));
        }
        last_symbol = c;
        symbols[count++] = value;
    }
    // One symbol carries only 6 bits, too few for a byte; empty text passes every check and
    // decodes to nothing.
    if (!text.empty() && count < 2) {
        return make_error("Invalid input length: " + std::to_string(body + count));
    }
    // Symbols and padding together must fill a quad: "QQ" and "QQ=" both fail here.
    if ((padding + count) % 4 != 0) {
        return make_error("Invalid padding");
    }
    // Symbols are packed left-aligned from bit 31; missing ones stay zero.
    const std::uint32_t n = static_cast<std::uint32_t>(symbols[0]) << 26 |
                            static_cast<std::uint32_t>(symbols[1]) << 20 |
                            static_cast<std::uint32_t>(symbols[2]) << 14 | static_cast<std::uint32_t>(symbols[3]) << 8;
    // Two symbols (12 bits) complete 1 byte, three complete 2, four complete 3.
    const std::size_t bytes = count * 6 / 8;
    // Bits the last symbol carries beyond the bytes it completes must be zero, so that each
    // text has one decoding and each decoding one text.
    if (!text.empty() && (n & (0xFFFFFFFFu >> (bytes * 8))) != 0) {
        return make_error("Invalid last symbol " + std::to_string(static_cast<unsigned char>(last_symbol)) +
                          ", offset " + std::to_string(body + count - 1) + ".");
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(n >> (24 - 8 * i) & 0xFF));
    }
    return out;
}

std::optional<std::string> decode_base64url(std::string_view text) {
    std::string standard;
    standard.reserve(text.size() + 3);
    for (const char c : text) {
        // Standard-alphabet characters and padding are refused, so only the url alphabet gets
        // through.
        if (c == '+' || c == '/' || c == PAD) {
            return std::nullopt;
        }
        standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    // Length 6 gains "==". Length 5 gains "===", which the strict decoder rejects, so a length
    // that cannot carry whole bytes gives nothing.
    standard.append((4 - standard.size() % 4) % 4, PAD);
    auto decoded = decode_base64(standard);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(*decoded);
}

}  // namespace kestrova::text
