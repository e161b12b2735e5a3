/*
 * Counts UTF-16 units while decoding the UTF-8 text one code point at a time.
 */
#include "host/credential_store.h"

#include "support/text/utf8.h"

namespace kestrova::host {

std::size_t utf16_size_in_bytes(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const text::CodePoint cp = text::decode_code_point(utf8, i);
        if (!cp.well_formed) {
            units += 1;
            i += 1;
            continue;
        }
        // "é" (2 UTF-8 bytes) counts 1 unit and a 4-byte emoji counts 2, so together they give 6
        // bytes.
        units += cp.value > 0xFFFF ? 2 : 1;
        i += cp.length;
    }
    return units * 2;
}

}  // namespace kestrova::host
