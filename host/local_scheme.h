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

// Whether a local view may show `url`: a page of the local scheme, a blob it made itself, or an
// empty document (about:blank, an inline frame's about:srcdoc).
inline bool is_local_url(std::string_view url) {
    const auto under = [url](std::string_view origin) {
        return url.starts_with(origin) && (url.size() == origin.size() ||
                                           std::string_view("/?#").find(url[origin.size()]) != std::string_view::npos);
    };
    return under(LOCAL_ORIGIN) || under(std::string("blob:") + std::string(LOCAL_ORIGIN)) || url == "about:blank" ||
           url == "about:srcdoc";
}

// One file of the embedded page set, already decompressed.
struct LocalAsset {
    std::string mime;
    std::string bytes;
};
// Given the request path ("/index.html", "/assets/x.js"; always starting with "/", no query),
// returns the file or nothing (the page then gets a 404). Called on the main thread.
using AssetResolver = std::function<std::optional<LocalAsset>(std::string_view path)>;

}  // namespace kestrova::host
