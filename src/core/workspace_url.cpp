#include "src/core/workspace_url.h"

#include "support/url/url.h"

namespace kestrova {
namespace {

// Decodes the one- to three-byte UTF-8 code point at `at`; anything else reads as 0 with
// length 1. White space needs no longer forms.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    auto cont = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i]) & 0x3F); };
    auto is_cont = [&](std::size_t i) { return (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && at + 1 < text.size() && is_cont(1)) {
        len = 2;
        return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    }
    if ((b0 & 0xF0) == 0xE0 && at + 2 < text.size() && is_cont(1) && is_cont(2)) {
        len = 3;
        return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    len = 1;
    return 0;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Every White_Space character is at most three bytes long in UTF-8.
std::size_t white_space_length_before(std::string_view text, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        std::size_t decoded = 0;
        const char32_t c = code_point_at(text, end - len, decoded);
        if (decoded == len && is_white_space(c)) return len;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!is_white_space(code_point_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t len = white_space_length_before(text, end);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

Result<std::string> normalize_workspace_url(std::string_view typed) {
    const std::string_view text = trim_white_space(typed);
    if (text.empty()) return make_error("workspace URL is empty");

    // Any "://" counts, even one inside a path, so such text is taken as it stands.
    const std::string candidate =
        text.find("://") != std::string_view::npos ? std::string(text) : "https://" + std::string(text);
    const auto url = url::parse(candidate);
    if (!url) return make_error("workspace URL is not valid");
    if (url->scheme != "http" && url->scheme != "https") return make_error("workspace URL must use http or https");
    if (!url->username.empty() || !url->password.empty()) {
        return make_error("workspace URL must not contain credentials");
    }

    std::string origin = url->scheme + "://" + url->host.value_or("");
    if (url->port) origin += ":" + std::to_string(*url->port);
    return origin;
}

}  // namespace kestrova
