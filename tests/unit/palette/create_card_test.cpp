// Where a new card goes in its list: one step after the highest position the server named.

#include "src/palette/create_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(NextCardPosition, one_step_after_the_highest_number) {
    const std::vector<std::pair<const char*, double>> cases = {
        {R"({"items":[]})", 1000.0},
        {R"({"items":[{"position":2500}]})", 3500.0},
        {R"({"items":[{"position":2.5}]})", 1002.5},
        {R"({"items":[{"position":-3000}]})", -2000.0},
        {R"({"items":[{"position":"7"}]})", 1000.0},
        {R"({"items":[{"position":null}]})", 1000.0},
        {R"({"items":[{}]})", 1000.0},
        {R"({"items":[5]})", 1000.0},
        {R"({"items":{"position":9}})", 1000.0},
        {R"({"page":1})", 1000.0},
        {R"([{"position":9}])", 1000.0},
        {R"({"items":[{"position":1e300}]})", 1e300},
    };
    for (const auto& [reply, position] : cases) {
        EXPECT_EQ(next_card_position(nlohmann::json::parse(reply)), position) << reply;
    }
}

}  // namespace
}  // namespace kestrova
