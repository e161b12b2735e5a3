// Checks the fuzz targets share. They are written apart from the product's own decoders so that
// a fault there cannot hide itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace kestrova::fuzz {

// Aborting makes the fuzzer record the input as a crash.
inline void require(bool condition) {
    if (!condition) std::abort();
}

// Decodes each sequence to its code point and rejects overlong forms, values past U+10FFFF and
// surrogates. For example, C3 A9 gives n 1 and cp (3 << 6) | 0x29 = 0xE9, which is at least 0x80,
// so it is valid; C0 80 decodes to 0 and fails the minimum.
inline bool is_well_formed_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, cp = b & 0x07;
        } else {
            return false;
        }
        // The n continuation bytes sit at i+1 through i+n, so i + n must still be an index inside
        // the text.
        if (i + n >= text.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // This is the smallest code point that needs this many bytes; anything below it is
        // overlong.
        const std::uint32_t min = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace kestrova::fuzz
