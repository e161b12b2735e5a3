// Reads a JSON array of strings and prints, one JSON object per line, how our parser sees
// each of them: {"failure":true} or the URL's components as the URL API would show them.

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "support/url/url.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: url_dump <inputs.json>\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    nlohmann::json inputs;
    try {
        inputs = nlohmann::json::parse(file);
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "url_dump: " << e.what() << "\n";
        return 2;
    }
    for (const auto& input : inputs) {
        const auto url = kestrova::url::parse(input.get<std::string>());
        nlohmann::json out;
        if (!url) {
            out["failure"] = true;
        } else {
            out = {{"href", url->href()},         {"origin", url->origin()},    {"protocol", url->protocol()},
                   {"username", url->username},   {"password", url->password},  {"host", url->host_port()},
                   {"hostname", url->hostname()}, {"port", url->port_string()}, {"pathname", url->pathname()},
                   {"search", url->search()},     {"hash", url->hash()}};
            // Serialising and parsing again must give the same URL.
            const auto again = kestrova::url::parse(url->href());
            out["reparse_stable"] = again.has_value() && *again == *url;
        }
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    return 0;
}
