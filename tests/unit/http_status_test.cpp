/*
 * Tests the status helpers. status_text writes "code phrase" for a registered code and "code
 * <unknown status code>" for any other, and reason_phrase holds no value in that case. is_success
 * takes exactly 200 through 299.
 */
#include "support/http/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::http {
namespace {

// Codes are spread over every class from 1xx to 5xx, including the edges of the registered ranges
// such as 226, 308, 451 and 511.
TEST(StatusText, registered_codes_carry_their_phrase) {
    struct Case {
        int code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {100, "100 Continue"},
        {103, "103 Early Hints"},
        {200, "200 OK"},
        {204, "204 No Content"},
        {226, "226 IM Used"},
        {301, "301 Moved Permanently"},
        {308, "308 Permanent Redirect"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {404, "404 Not Found"},
        {413, "413 Content Too Large"},
        {422, "422 Unprocessable Content"},
        {425, "425 Too Early"},
        {429, "429 Too Many Requests"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {510, "510 Not Extended"},
        {511, "511 Network Authentication Required"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_text(c.code), c.text);
    }
}

TEST(StatusText, codes_without_a_registered_phrase_say_unknown) {
    // 306 and 418 are registered only as "(Unused)"; the rest were never assigned.
    for (const int code : {199, 209, 299, 306, 418, 420, 430, 509, 599, 999}) {
        EXPECT_EQ(status_text(code), std::to_string(code) + " <unknown status code>");
        // Unknown codes give no phrase, so the "<unknown status code>" text comes from status_text
        // itself.
        EXPECT_FALSE(reason_phrase(code).has_value()) << code;
    }
}

// 199 and 300 sit just outside the range; 304 is not a success even though it is no error.
TEST(StatusText, success_is_two_hundred_to_two_ninety_nine) {
    struct Case {
        int code;
        bool success;
    };
    const std::vector<Case> cases = {
        {199, false}, {200, true}, {201, true}, {204, true}, {299, true}, {300, false}, {304, false}, {404, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_success(c.code), c.success) << c.code;
    }
}

}  // namespace
}  // namespace kestrova::http
