#pragma once

// The embedded page set: the local pages built into the program, each stored compressed
// with Brotli and decompressed when asked for.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "host/host.h"

namespace kestrova {

namespace assets_detail {
struct EmbeddedAsset {
    std::string_view path;  // starts with "/"
    std::string_view mime;
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t size;  // decompressed
};
// Generated at build time, sorted by path.
extern const EmbeddedAsset EMBEDDED_ASSETS[];
extern const std::size_t EMBEDDED_ASSET_COUNT;
}  // namespace assets_detail

using AssetTable = std::span<const assets_detail::EmbeddedAsset>;

// The page set built into this program.
AssetTable embedded_assets();

// The file at `path` ("/index.html") of a table sorted by path, decompressed; nothing when
// it is not there or does not decompress to its recorded size.
std::optional<host::LocalAsset> find_asset(AssetTable table, std::string_view path);

// What the local origin serves from `table` for a request path: the file itself, else the
// path with ".html", else with "/index.html", else "index.html".
std::optional<host::LocalAsset> resolve_asset(AssetTable table, std::string_view path);

// resolve_asset on the built-in page set; nothing only when even "index.html" is missing.
// Any thread.
std::optional<host::LocalAsset> resolve_local_asset(std::string_view path);

}  // namespace kestrova
