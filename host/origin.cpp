#include "host/origin.h"

#include <algorithm>
#include <cctype>

#include "host/host.h"

namespace kestrova::host {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return "80";
    }
    if (scheme == "https" || scheme == "wss") {
        return "443";
    }
    return {};
}

}  // namespace

std::optional<std::string> tuple_origin(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string scheme = lower(url.substr(0, colon));
    if (default_port(scheme).empty()) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#\\"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest = rest.substr(at + 1);
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    std::string_view host = rest;
    std::string_view port;
    // A bracketed IPv6 literal carries colons of its own.
    auto host_end = rest.front() == '[' ? rest.find(']') : std::string_view::size_type{0};
    if (host_end == std::string_view::npos) {
        return std::nullopt;
    }
    if (auto port_colon = rest.find(':', host_end); port_colon != std::string_view::npos) {
        host = rest.substr(0, port_colon);
        port = rest.substr(port_colon + 1);
    }
    if (host.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    while (port.size() > 1 && port.front() == '0') {
        port.remove_prefix(1);
    }
    std::string origin = scheme + "://" + lower(host);
    if (!port.empty() && port != default_port(scheme)) {
        origin += ':';
        origin += port;
    }
    return origin;
}

bool is_local_page(std::string_view url) {
    if (url.substr(0, LOCAL_ORIGIN.size()) != LOCAL_ORIGIN) {
        return false;
    }
    return url.size() == LOCAL_ORIGIN.size() || url[LOCAL_ORIGIN.size()] == '/';
}

}  // namespace kestrova::host
