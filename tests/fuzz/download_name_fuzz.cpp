// A server's suggested file name, any bytes: the safe name must be a name the download folder
// takes once the web view's own suffix is added, numbered or not, and must never be hidden.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/download_name.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

using namespace kestrova::host;

using kestrova::fuzz::is_well_formed_utf8;
using kestrova::fuzz::require;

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
