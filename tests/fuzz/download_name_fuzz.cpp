// A server's suggested file name, any bytes: the safe name must be a name the download folder
// takes once the web view's own suffix is added, numbered or not, and must never be hidden.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/download_name.h"

namespace {

using namespace kestrova::host;

void require(bool condition) {
    if (!condition) std::abort();
}

// Written apart from the naming's own decoder so that a fault there cannot hide itself.
bool is_well_formed_utf8(std::string_view text) {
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
        if (i + n >= text.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const std::uint32_t min = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// What the folder must accept: one component, short enough with the engine's suffix, shown.
void check_name(const std::string& name, std::size_t limit) {
    require(!name.empty());
    require(name.size() <= limit);
    require(name.size() + ENGINE_PARTIAL_SUFFIX.size() <= MAX_FILE_NAME_BYTES);
    require(name[0] != '.');
    require(name.find('/') == std::string::npos);
    require(name.find('\0') == std::string::npos);
    require(is_well_formed_utf8(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view suggested(reinterpret_cast<const char*>(data), size);
    const std::string safe = safe_download_name(suggested);
    check_name(safe, MAX_SAFE_NAME_BYTES);
    for (unsigned n : {1u, 9u, 10u, 123u, MAX_NAME_NUMBER}) {
        const std::string numbered = numbered_name(safe, n);
        check_name(numbered, MAX_DOWNLOAD_NAME_BYTES);
        require(numbered.find(" (" + std::to_string(n) + ")") != std::string::npos);
    }
    return 0;
}
