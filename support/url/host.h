#pragma once

// Host parsing and serialisation. https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::url::detail {

enum class HostKind : std::uint8_t { Special, Opaque };

// https://url.spec.whatwg.org/#concept-host-parser, writing the serialised host into `out`
// (which it replaces); false for failure, when `out` holds nothing useful.
bool parse_host(std::string_view input, HostKind kind, std::string& out);

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
void append_ipv4(std::string& out, std::uint32_t address);

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address);  // without brackets

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, into `out`.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace kestrova::url::detail
