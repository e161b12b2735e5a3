#include "support/url/url.h"

namespace kestrova::url {

std::optional<Url> parse(std::string_view) { return std::nullopt; }
std::string Url::href() const { return {}; }
std::string Url::origin() const { return "null"; }
std::string Url::protocol() const { return scheme + ":"; }
std::string Url::host_port() const { return {}; }
std::string Url::hostname() const { return host.value_or(""); }
std::string Url::port_string() const { return port ? std::to_string(*port) : ""; }
std::string Url::pathname() const { return {}; }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
bool Url::is_special() const { return default_port(scheme).has_value() || scheme == "file"; }
std::optional<std::uint16_t> default_port(std::string_view) { return std::nullopt; }
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view) { return {}; }
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>&) { return {}; }
std::string percent_decode(std::string_view input) { return std::string(input); }

}  // namespace kestrova::url
