#include "host/origin.h"

#include "host/host.h"

namespace kestrova::host {

std::optional<Origin> origin_of(const url::Url& url) {
    // Only the network schemes a web view loads and talks to; ftp: (a tuple origin too) is
    // never loaded, and blob: never reaches the shell as a page.
    if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" && url.scheme != "wss") {
        return std::nullopt;
    }
    if (!url.host) {
        return std::nullopt;
    }
    std::optional<std::uint16_t> port = url.port ? url.port : url::default_port(url.scheme);
    return Origin{url.scheme, *url.host, port.value_or(0)};
}

bool same_origin(const url::Url& a, const url::Url& b) {
    auto first = origin_of(a);
    auto second = origin_of(b);
    return first && second && *first == *second;
}

std::optional<std::string> tuple_origin(std::string_view url) {
    auto parsed = url::parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    if (!origin_of(*parsed)) {
        return std::nullopt;
    }
    return parsed->origin();
}

bool is_local_page(std::string_view url) {
    if (url.substr(0, LOCAL_ORIGIN.size()) != LOCAL_ORIGIN) {
        return false;
    }
    return url.size() == LOCAL_ORIGIN.size() || url[LOCAL_ORIGIN.size()] == '/';
}

}  // namespace kestrova::host
