#pragma once

// The local origin, where the embedded pages are served from.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::host {

// Local pages live under this scheme and host; the scheme is registered secure and
// CORS-enabled, so pages get a secure context and can fetch their own files.
inline constexpr std::string_view LOCAL_SCHEME = "kestrova-app";
inline constexpr std::string_view LOCAL_ORIGIN = "kestrova-app://localhost";

// One file of the embedded page set, already decompressed.
struct LocalAsset {
    std::string mime;
    std::string bytes;
};
// Given the request path ("/index.html", "/assets/x.js"; always starting with "/", no query),
// returns the file or nothing (the page then gets a 404). Called on the main thread.
using AssetResolver = std::function<std::optional<LocalAsset>(std::string_view path)>;

}  // namespace kestrova::host
