// The pieces of a palette search that need no server: which hits are kept and how they are
// filtered by the boards listing.

#include "src/palette/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

using nlohmann::json;

TEST(SearchHitItem, drops_deleted_archived_and_unusable_hits) {
    struct Case {
        const char* record;
        const char* title_key;
        std::string expected;  // the hit's JSON, or "dropped"
    };
    const std::vector<Case> cases = {
        {R"({"id":"c1","title":"T","board":"b1"})", "title", R"({"board":"b1","id":"c1","title":"T"})"},
        {R"({"id":"c1","title":"T","board":"b1","deleted_at":""})", "title", R"({"board":"b1","id":"c1","title":"T"})"},
        {R"({"id":"c1","title":"T","deleted_at":"2026-01-05 09:30:00.000Z"})", "title", "dropped"},
        {R"({"id":"c1","title":"T","deleted_at":null})", "title", R"({"board":null,"id":"c1","title":"T"})"},
        {R"({"id":"c1","title":"T","archived":true})", "title", "dropped"},
        {R"({"id":"c1","title":"T","archived":false})", "title", R"({"board":null,"id":"c1","title":"T"})"},
        {R"({"id":"c1","title":"T","archived":"true"})", "title", R"({"board":null,"id":"c1","title":"T"})"},
        {R"({"id":"c1","title":"T","archived":1})", "title", R"({"board":null,"id":"c1","title":"T"})"},
        {R"({"id":"c1"})", "title", "dropped"},
        {R"({"id":"c1","title":null,"board":7})", "title", R"({"board":null,"id":"c1","title":"Untitled"})"},
        {R"({"id":5,"title":"T"})", "title", "dropped"},
        {R"({"id":"b1","name":"Launch","title":"ignored"})", "name", R"({"board":null,"id":"b1","title":"Launch"})"},
        {R"({"id":"b1","title":"Launch"})", "name", "dropped"},
        {R"("c1")", "title", "dropped"},
    };
    for (const auto& c : cases) {
        const auto hit = search_hit_item(json::parse(c.record), c.title_key);
        EXPECT_EQ(hit ? hit->dump() : "dropped", c.expected) << c.record;
    }
}

TEST(SearchHits, only_hits_on_listed_boards_stay_in_order) {
    const BoardMap boards =
        board_map_by_id(json::parse(R"([{"id":"b1","name":"One"},{"id":2},{"name":"no id"},{"id":"b3","name":"Three"}])"));
    ASSERT_EQ(boards.size(), 2u);
    std::vector<json> hits = {json{{"board", "b3"}, {"id", "c1"}}, json{{"board", nullptr}, {"id", "c2"}},
                              json{{"board", "inbox"}, {"id", "c3"}}, json{{"board", "b1"}, {"id", "c4"}},
                              json{{"board", "b3"}, {"id", "c5"}}};
    keep_items_on_known_boards(hits, boards);
    std::vector<std::string> kept;
    for (const auto& hit : hits) {
        kept.push_back(hit["id"]);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"c1", "c4", "c5"}));
}

TEST(SearchHits, the_later_board_entry_with_an_id_wins) {
    const BoardMap boards = board_map_by_id(json::parse(R"([{"id":"b1","name":"Old"},{"id":"b1","name":"New"}])"));
    EXPECT_EQ(boards.at("b1").at("name"), "New");
    EXPECT_TRUE(board_map_by_id(json::object()).empty());
}

}  // namespace
}  // namespace kestrova
