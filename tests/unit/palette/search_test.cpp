// The pieces of a palette search that need no server: which hits are kept and how they are
// filtered by the boards listing.

#include "src/palette/search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using nlohmann::json;

// Shows which records search_hit_item keeps. A record is dropped when deleted_at is a non-empty
// string, when archived is the boolean true (the string "true" and the number 1 keep it), when the
// title key is missing, when id is not a string, or when the record is not an object. A null title
// becomes "Untitled", and a board that is not a string becomes null.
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
    // Each kept hit is written with append_search_hit, so the expected text also pins the output
    // form, with its keys in alphabetical order.
    for (const auto& c : cases) {
        const auto hit = search_hit_item(json::parse(c.record), c.title_key);
        std::string written;
        if (hit) {
            append_search_hit(written, *hit);
        }
        // A dropped hit is compared as the word "dropped", and streaming the record names the row
        // that failed.
        EXPECT_EQ(hit ? written : "dropped", c.expected) << c.record;
    }
}

// Gives every hit the same title and no crumb or icon, so that only the board and the id differ
// between hits.
SearchHit hit_on(std::optional<std::string> board, std::string id) {
    return SearchHit{std::move(board), std::move(id), "T", std::nullopt, std::nullopt};
}

// Only b1 and b3 are listed. c2, which has no board, and c3, whose board "inbox" is not listed,
// are removed in place, and the hits that stay keep their order: c1, c4, c5.
TEST(SearchHits, only_hits_on_listed_boards_stay_in_order) {
    BoardListing boards;
    ASSERT_TRUE(boards.add(BoardFields{"", "b1", "One", ""}));
    ASSERT_TRUE(boards.add(BoardFields{"", "b3", "Three", ""}));
    std::vector<SearchHit> hits = {hit_on("b3", "c1"), hit_on(std::nullopt, "c2"), hit_on("inbox", "c3"),
                                   hit_on("b1", "c4"), hit_on("b3", "c5")};
    keep_items_on_known_boards(hits, board_map_by_id(boards));
    std::vector<std::string> kept;
    for (const auto& hit : hits) {
        kept.push_back(hit.id);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"c1", "c4", "c5"}));
}

// Crumb and icon are written only when they are set, as the earlier rows with both unset show. The
// quotes inside the crumb come out escaped with a backslash.
TEST(SearchHits, placed_hits_are_written_with_crumb_and_icon) {
    SearchHit hit = hit_on(std::nullopt, "b1");
    hit.crumb = "Clients / \"Acme\"";
    hit.icon = "rocket";
    std::string written;
    append_search_hit(written, hit);
    EXPECT_EQ(written, R"({"board":null,"crumb":"Clients / \"Acme\"","icon":"rocket","id":"b1","title":"T"})");
}

}  // namespace
}  // namespace kestrova
