// Reading the palette's argument records from what the page sent: both shapes, defaults,
// unknown members, and the first failure's exact text.

#include "src/palette/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

using nlohmann::json;

// One input and its outcome, written as a string on both sides so that a single comparison covers
// success and failure.
struct Case {
    const char* what;
    const char* sent;      // JSON text
    std::string expected;  // the record as "a|b|c", or the failure text
};

// Fields are joined with "|" in declaration order, and an empty field shows as nothing between
// bars: a draft without a description gives T||b|l.
std::string show(const CardDraft& d) { return d.title + "|" + d.description + "|" + d.board + "|" + d.list; }
std::string show(const SearchResultRef& r) { return r.kind + "|" + r.id + "|" + r.board; }
std::string show(const InboxLink& l) { return l.url + "|" + l.title; }
// Each link is wrapped in parentheses inside brackets, so an empty list shows as [] and one link
// as [(u|t)].
std::string show(const InboxDraft& d) {
    std::string text = d.title + "|" + d.description + "|[";
    for (const auto& link : d.links) {
        text += "(" + show(link) + ")";
    }
    return text + "]";
}

// Read takes parsed JSON and returns a value that is either a record or carries error(). Each
// failure names its case and the text sent.
template <typename Read>
void check(const std::vector<Case>& cases, Read read) {
    for (const auto& c : cases) {
        const auto record = read(json::parse(c.sent));
        EXPECT_EQ(record ? show(*record) : record.error(), c.expected) << c.what << ": " << c.sent;
    }
}

TEST(PaletteRecords, card_draft_reads_both_shapes_with_its_texts) {
    // Only the first failure is reported. Present members are checked in the JSON object's sorted
    // key order, so board fails before title, and type errors come before any missing field.
    // Missing fields are named title first. Array elements are checked before the array's length.
    check(
        {
            // valid
            {"object without description", R"({"title":"T","board":"b","list":"l"})", "T||b|l"},
            {"other members ignored", R"({"title":"T","board":"b","list":"l","position":5,"id":null,"x":[1]})",
             "T||b|l"},
            {"texts kept as sent", R"({"title":"  T ","description":"","board":"","list":" "})", "  T ||| "},
            {"array of four", R"(["T","D","b","l"])", "T|D|b|l"},
            // invalid
            {"null description", R"({"title":"T","description":null,"board":"b","list":"l"})",
             "invalid type: null, expected a string"},
            {"board read before title", R"({"title":7,"board":5,"list":"l"})",
             "invalid type: integer `5`, expected a string"},
            {"floating title", R"({"title":1.5,"board":"b","list":"l"})",
             "invalid type: floating point `1.5`, expected a string"},
            {"no board, no list", R"({"title":"T"})", "missing field `board`"},
            {"empty object", "{}", "missing field `title`"},
            {"type failure before missing field", R"({"list":true})",
             "invalid type: boolean `true`, expected a string"},
            {"array of one", R"(["T"])", "invalid length 2, expected struct CardDraft with 4 elements"},
            {"array of two", R"(["T","D"])", "invalid length 2, expected struct CardDraft with 4 elements"},
            {"array of three", R"(["T","D","b"])", "invalid length 3, expected struct CardDraft with 4 elements"},
            {"empty array", "[]", "invalid length 0, expected struct CardDraft with 4 elements"},
            {"array of five", R"(["T","D","b","l","x"])", "invalid length 5, expected fewer elements in array"},
            {"bad element before the length", R"([1,"D","b","l","x"])", "invalid type: integer `1`, expected a string"},
            {"string", R"("T")", R"(invalid type: string "T", expected struct CardDraft)"},
            {"null", "null", "invalid type: null, expected struct CardDraft"},
            {"negative number", "-3", "invalid type: integer `-3`, expected struct CardDraft"},
        },
        read_card_draft);
}

TEST(PaletteRecords, inbox_draft_reads_its_links_in_either_shape) {
    // Links may be objects or arrays of a url and an optional title, mixed in one list, and
    // description and links default when absent. Because links sorts before title, a bad link
    // fails before the missing title is noticed.
    check(
        {
            // valid
            {"title only", R"({"title":"T"})", "T||[]"},
            {"array with only a title", R"(["T"])", "T||[]"},
            {"links in both shapes", R"({"title":"T","links":[{"url":"u1","title":"a"},["u2"],{"url":"u3"}]})",
             "T||[(u1|a)(u2|)(u3|)]"},
            {"array with links", R"(["T","D",[["u","t"]]])", "T|D|[(u|t)]"},
            // invalid
            {"empty array", "[]", "invalid length 0, expected struct InboxDraft with 3 elements"},
            {"array of four", R"(["T","D",[],"x"])", "invalid length 4, expected fewer elements in array"},
            {"link as a string", R"({"title":"T","links":["https://a"]})",
             R"(invalid type: string "https://a", expected struct InboxLink)"},
            {"links not an array", R"({"title":"T","links":{"url":"u"}})", "invalid type: map, expected a sequence"},
            {"links null", R"({"title":"T","links":null})", "invalid type: null, expected a sequence"},
            {"link without url", R"({"title":"T","links":[{"title":"a"}]})", "missing field `url`"},
            {"empty link array", R"({"title":"T","links":[[]]})",
             "invalid length 0, expected struct InboxLink with 2 elements"},
            {"link array too long", R"({"title":"T","links":[["u","t","x"]]})",
             "invalid length 3, expected fewer elements in array"},
            {"links failure ends before the title is looked at", R"({"links":[1]})",
             "invalid type: integer `1`, expected struct InboxLink"},
            {"number", "2", "invalid type: integer `2`, expected struct InboxDraft"},
        },
        read_inbox_draft);
}

TEST(PaletteRecords, inbox_link_alone) {
    // The title may be left out in both shapes, and the url keeps its spaces.
    check(
        {
            {"array of one url", R"(["https://a"])", "https://a|"},
            {"object", R"({"title":"t","url":" https://a "})", " https://a |t"},
            {"boolean", "false", "invalid type: boolean `false`, expected struct InboxLink"},
        },
        read_inbox_link);
}

TEST(PaletteRecords, search_result_ref_requires_all_three_fields) {
    // All three fields are required even when empty, and extra members such as title are ignored.
    // A member that is not a string is named by its JSON kind, map or sequence.
    check(
        {
            {"object", R"({"kind":"card","id":"c1","board":"b1","title":"x"})", "card|c1|b1"},
            {"array", R"(["note","n1","b1"])", "note|n1|b1"},
            {"empty texts kept", R"({"kind":"","id":"","board":""})", "||"},
            {"empty object", "{}", "missing field `kind`"},
            {"no board", R"({"kind":"board","id":"b1"})", "missing field `board`"},
            {"array of two", R"(["card","c1"])", "invalid length 2, expected struct SearchResultRef with 3 elements"},
            {"string with a quote", R"("a\"b")", R"(invalid type: string "a\"b", expected struct SearchResultRef)"},
            {"map member", R"({"kind":{},"id":"c","board":"b"})", "invalid type: map, expected a string"},
            {"sequence member", R"({"kind":"card","id":[],"board":"b"})", "invalid type: sequence, expected a string"},
        },
        read_search_result_ref);
}

}  // namespace
}  // namespace kestrova
