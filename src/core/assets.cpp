/*
 * Serves the pages built into the program. A binary search finds a path in the sorted table, and
 * Brotli decompresses the entry into a buffer of its recorded size. resolve_asset tries variants
 * of the request path before it falls back to the index page.
 */
#include "src/core/assets.h"

#include <algorithm>
#include <span>
#include <string>

#include <brotli/decode.h>

namespace kestrova {

AssetTable embedded_assets() { return {assets_detail::EMBEDDED_ASSETS, assets_detail::EMBEDDED_ASSET_COUNT}; }

std::optional<host::LocalAsset> find_asset(AssetTable entries, std::string_view path) {
    // lower_bound needs the table sorted by path. On a miss it stops at the next larger path, so
    // the equality test below is still needed.
    auto found = std::lower_bound(entries.begin(), entries.end(), path,
                                  [](const auto& entry, std::string_view wanted) { return entry.path < wanted; });
    if (found == entries.end() || found->path != path) {
        return std::nullopt;
    }
    host::LocalAsset asset{std::string(found->mime), std::string(found->size, '\0')};
    size_t decoded = found->size;
    const auto status = BrotliDecoderDecompress(found->compressed_size, found->compressed, &decoded,
                                                reinterpret_cast<uint8_t*>(asset.bytes.data()));
    // Output that is shorter than the recorded size counts as a failure.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != found->size) {
        return std::nullopt;
    }
    return asset;
}

std::optional<host::LocalAsset> resolve_asset(AssetTable table, std::string_view path) {
    const std::string request(path);
    // For "/docs" the candidates are "/docs", "/docs.html" and "/docs/index.html", tried in that
    // order.
    for (const std::string& candidate : {request, request + ".html", request + "/index.html"}) {
        if (auto asset = find_asset(table, candidate)) {
            return asset;
        }
    }
    return find_asset(table, "/index.html");
}

std::optional<host::LocalAsset> resolve_local_asset(std::string_view path) {
    return resolve_asset(embedded_assets(), path);
}

}  // namespace kestrova
