// URL serialisation and the URL API's getters.
// https://url.spec.whatwg.org/#url-serializing and https://url.spec.whatwg.org/#api

#include "support/url/url.h"

#include <charconv>

namespace kestrova::url {

namespace {

void append_port(std::string& out, std::uint16_t port) {
    char digits[8];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, port).ptr);
}

}  // namespace

bool Url::is_special() const { return default_port(scheme).has_value() || scheme == "file"; }

// https://url.spec.whatwg.org/#concept-url-serializer (fragments included)
std::string Url::href() const {
    // Enough room for the whole text, so it is written without growing.
    std::size_t length = scheme.size() + 1;
    if (host) length += 2 + username.size() + 1 + password.size() + 1 + host->size() + 6;
    length += 2 + opaque_path.size() + path.size();
    for (const auto& segment : path) length += segment.size();
    if (query) length += 1 + query->size();
    if (fragment) length += 1 + fragment->size();
    std::string out;
    out.reserve(length);
    // 1. Let output be url's scheme and ":" concatenated.
    out += scheme;
    out.push_back(':');
    // 2. If url's host is non-null: "//", the credentials, the host and the port.
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out.push_back(':');
                out += password;
            }
            out.push_back('@');
        }
        out += *host;
        if (port) {
            out.push_back(':');
            append_port(out, *port);
        }
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
    // than 1, and url's path[0] is the empty string, then append "/." to output.
    if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
    // 4. Append the result of URL path serializing url to output.
    if (has_opaque_path) {
        out += opaque_path;
    } else {
        for (const auto& segment : path) {
            out.push_back('/');
            out += segment;
        }
    }
    // 5-6. Query and fragment.
    if (query) {
        out.push_back('?');
        out += *query;
    }
    if (fragment) {
        out.push_back('#');
        out += *fragment;
    }
    return out;
}

// https://url.spec.whatwg.org/#concept-url-origin, serialised
// (https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin).
std::string Url::origin() const {
    if (scheme == "blob") {
        // The origin of the URL in the path, when that is an http(s) URL; we keep no blob
        // URL store, so the entry is always null.
        auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss") {
        std::string out = scheme + "://" + host.value_or("");
        if (port) out += ":" + std::to_string(*port);
        return out;
    }
    // "file" is left to the implementation; like browsers we treat it as opaque.
    return "null";
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_port() const {
    if (!host) return {};
    if (!port) return *host;
    return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_string() const { return port ? std::to_string(*port) : std::string(); }

// https://url.spec.whatwg.org/#url-path-serializer
std::string Url::pathname() const {
    if (has_opaque_path) return opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

}  // namespace kestrova::url
