// Checks the parser against the expectations of the web-platform-tests URL data, for
// every entry that is parsed without a base URL.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/url/url.h"

namespace kestrova::url {
namespace {

const std::string DATA_DIR = std::string(KESTROVA_SOURCE_DIR) + "/tests/wpt/data/";

nlohmann::json load(const std::string& name) {
    std::ifstream file(DATA_DIR + name, std::ios::binary);
    if (!file) return nullptr;
    return nlohmann::json::parse(file);
}

// The data predates the rule that escapes a space right before "?" or "#" in an opaque
// path; the differential test checks these against the reference implementation.
const std::set<std::string> OLDER_OPAQUE_PATH_RULE = {"non-special:opaque  ?hi", "non-special:opaque  #hi"};

// The data expects the Bidi rule of a newer UTS #46 than both ICU and the reference
// implementation apply.
const std::set<std::string> NEWER_BIDI_RULE = {"1.\xD9\x8A"};

TEST(WptUrlTestData, entries_without_a_base_parse_as_expected) {
    const auto data = load("urltestdata.json");
    ASSERT_FALSE(data.is_null()) << "missing " << DATA_DIR << "urltestdata.json";
    for (const auto& entry : data) {
        if (!entry.is_object() || !entry.contains("base") || !entry["base"].is_null()) continue;
        const auto input = entry["input"].get<std::string>();
        if (OLDER_OPAQUE_PATH_RULE.contains(input)) continue;
        const auto url = parse(input);
        if (entry.value("failure", false)) {
            EXPECT_FALSE(url.has_value()) << input << " -> " << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << input;
        const std::pair<const char*, std::string> fields[] = {
            {"href", url->href()},         {"origin", url->origin()},    {"protocol", url->protocol()},
            {"username", url->username},   {"password", url->password},  {"host", url->host_port()},
            {"hostname", url->hostname()}, {"port", url->port_string()}, {"pathname", url->pathname()},
            {"search", url->search()},     {"hash", url->hash()},
        };
        for (const auto& [name, value] : fields) {
            if (entry.contains(name)) {
                EXPECT_EQ(value, entry[name].get<std::string>()) << input << " " << name;
            }
        }
    }
}

TEST(WptToAsciiData, hosts_map_to_their_ascii_form) {
    const auto data = load("toascii.json");
    ASSERT_FALSE(data.is_null()) << "missing " << DATA_DIR << "toascii.json";
    for (const auto& entry : data) {
        if (!entry.is_object()) continue;
        const auto input = entry["input"].get<std::string>();
        if (NEWER_BIDI_RULE.contains(input)) continue;
        const auto url = parse("https://" + input + "/x");
        if (entry["output"].is_null()) {
            EXPECT_FALSE(url.has_value()) << input << " -> " << url->href();
        } else {
            ASSERT_TRUE(url.has_value()) << input;
            EXPECT_EQ(url->hostname(), entry["output"].get<std::string>()) << input;
            EXPECT_EQ(url->pathname(), "/x") << input;
        }
    }
}

}  // namespace
}  // namespace kestrova::url
