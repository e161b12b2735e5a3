#pragma once

// A URL parser and serialiser after the WHATWG URL Standard (https://url.spec.whatwg.org/),
// limited to what the shell needs: the basic URL parser without a base URL, the
// serialisers, and application/x-www-form-urlencoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::url {

// https://url.spec.whatwg.org/#concept-url
struct Url {
    std::string scheme;                 // lower-case, no ':'
    std::string username, password;     // percent-encoded as serialised
    std::optional<std::string> host;    // serialised host; "" for an empty host
    std::optional<std::uint16_t> port;  // null when absent or default
    std::vector<std::string> path;      // segments, when !has_opaque_path
    std::string opaque_path;            // when has_opaque_path
    bool has_opaque_path = false;
    std::optional<std::string> query;     // without '?'
    std::optional<std::string> fragment;  // without '#'

    std::string href() const;
    std::string origin() const;  // "null" when the origin is opaque
    std::string protocol() const;
    std::string host_port() const;  // like URL.host
    std::string hostname() const;
    std::string port_string() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
    bool is_special() const;

    bool operator==(const Url&) const = default;
};

// The basic URL parser with no base URL; nullopt is the Standard's "failure".
std::optional<Url> parse(std::string_view input);

// https://url.spec.whatwg.org/#concept-urlencoded-parser
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input);

// Letters, digits and "*-._" stay, space becomes "+", every other byte becomes upper-case %XX.
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& pairs);

// https://url.spec.whatwg.org/#percent-decode (bytes in, bytes out)
std::string percent_decode(std::string_view input);

// The default port of a special scheme, or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace kestrova::url
