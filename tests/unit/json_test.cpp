/*
 * Tests the JSON support. parse builds a tree in which a repeated key keeps the later member.
 * parse_document keeps every member in document order, and it keeps escaped lone surrogates.
 * parse_selected streams only the values at chosen paths to a callback, and it must accept and
 * refuse exactly what parse does, with the same message. write, write_lossy and append_string turn
 * values into text, describe and format_float give the wording of messages, and the read_
 * functions turn values into C++ types with those messages.
 */
#include "support/json/json.h"
#include "support/json/read.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>

#include <string>
#include <vector>

namespace kestrova::json {
namespace {

// What a selecting read hands over, one line per event: "selection what value".
std::vector<std::string> selected(std::string_view text, const std::vector<Selection>& selections) {
    std::vector<std::string> events;
    // The callback gets the selection's index, the kind of find and a value; an array start prints
    // no value.
    auto read = parse_selected(text, selections, [&events](std::size_t selection, Found what, Value value) {
        // Any kind other than ArrayStart or Element is shown as "whole".
        const char* kind = what == Found::ArrayStart ? "start" : what == Found::Element ? "element" : "whole";
        events.push_back(std::to_string(selection) + " " + kind +
                         (what == Found::ArrayStart ? "" : " " + value.dump()));
    });
    // The error follows the events already handed over, so a test sees both what came before a
    // failure and its message.
    if (!read) {
        events.push_back("error: " + read.error());
    }
    return events;
}

TEST(JsonParseSelected, hands_over_only_the_selected_values) {
    // Each selection gives a path of member names from the root, a mode, and the members kept from
    // each object element.
    const std::vector<Selection> listing = {
        {{"items"}, Selection::Mode::Elements, {"id", "name"}},
        {{"totalPages"}, Selection::Mode::Whole, {}},
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> events;
    };
    // An object element keeps only id and name and is printed with its keys sorted. Members not
    // kept, nested "items" included, are skipped and never matched, because paths count only from
    // the root. A repeated path is handed over each time, and the failure message is parse's own.
    const std::vector<Case> cases = {
        {"records reduced to their kept members",
         R"({"page":1,"items":[{"id":"a","name":"A","icon":"x","nested":{"items":[1]}},{"name":{"deep":[1,2]},"id":"b"}],"totalPages":2})",
         {"0 start", R"(0 element {"id":"a","name":"A"})", R"(0 element {"id":"b","name":{"deep":[1,2]}})",
          "1 whole 2"}},
        {"elements that are not objects come whole",
         R"({"items":[5,"x",[1,{"id":1}],null]})",
         {"0 start", "0 element 5", R"(0 element "x")", R"(0 element [1,{"id":1}])", "0 element null"}},
        {"a member given twice keeps the later",
         R"({"items":[{"id":"a","id":"b"}]})",
         {"0 start", R"(0 element {"id":"b"})"}},
        {"items that are no array come whole",
         R"({"items":{"id":"a"},"totalPages":"2"})",
         {R"(0 whole {"id":"a"})", R"(1 whole "2")"}},
        {"a path met twice is handed over twice",
         R"({"items":[1],"items":[2]})",
         {"0 start", "0 element 1", "0 start", "0 element 2"}},
        {"only at the path from the root", R"({"data":{"items":[1]},"list":[{"items":[2]}]})", {}},
        {"a root that is no object holds nothing", R"([{"items":[1]}])", {}},
        {"errors after some elements still fail",
         R"({"items":[{"id":"a"},{"id":)",
         {"0 start", R"(0 element {"id":"a"})",
          "error: parse error at line 1, column 28: syntax error while parsing value - unexpected end of input; "
          "expected '[', '{', or a literal"}},
        {"what parse refuses", "\xEF\xBB\xBF{}", {"error: byte-order mark before the value"}},
        {"nesting past the limit",
         R"({"skipped":)" + std::string(600, '[') + std::string(600, ']') + "}",
         {"error: arrays and objects nested deeper than 512 levels"}},
    };
    // Events are compared in full, order included, for each case.
    for (const auto& c : cases) {
        EXPECT_EQ(selected(c.text, listing), c.events) << c.what;
    }

    // Paths several members deep, sharing their first steps.
    const std::vector<Selection> groups = {
        {{"results", "cards", "items"}, Selection::Mode::Elements, {"id"}},
        {{"results", "notes", "items"}, Selection::Mode::Elements, {"id"}},
    };
    // Events follow the document, not the list of selections: notes comes first in the text, so
    // selection 1 is reported before 0, and "total" under cards is skipped.
    EXPECT_EQ(selected(R"({"results":{"notes":{"items":[{"id":"n","x":1}]},"cards":{"total":1,"items":[{"id":"c"}]}}})",
                       groups),
              (std::vector<std::string>{"1 start", R"(1 element {"id":"n"})", "0 start", R"(0 element {"id":"c"})"}));
}

// Valid texts, a raw 0xFF byte, two values, a trailing comma, an escaped lone surrogate, a raw tab
// and empty text; both readers must agree on each, down to the error text.
TEST(JsonParseSelected, accepts_and_refuses_what_parse_does) {
    const std::vector<std::string> texts = {"{}",
                                            "[]",
                                            "null",
                                            R"({"items":[{"id":"\ud83d\ude00"}]})",
                                            "\"\xFF\"",
                                            "{} {}",
                                            "[1,]",
                                            R"({"items":[{"id":"\ud800"}]})",
                                            R"({"items":[{"id":"a\tb"}]})",
                                            ""};
    for (const auto& text : texts) {
        const auto tree = parse(text);
        const auto read =
            parse_selected(text, {{{"items"}, Selection::Mode::Elements, {"id"}}}, [](auto, auto, auto) {});
        EXPECT_EQ(read.has_value(), tree.has_value()) << text;
        if (!tree) {
            EXPECT_EQ(read.error(), tree.error()) << text;
        }
    }
}

// Many damaged listings: a selecting read accepts exactly what parse accepts, with its text,
// and hands over the elements the tree holds, reduced.
TEST(JsonParseSelected, agrees_with_the_tree_on_damaged_listings) {
    const std::vector<std::string> seeds = {
        R"({"page":1,"totalPages":3,"items":[{"id":"a","name":"A \u00e9\n","x":[1,{"y":null}]},{"id":2,"name":true},[],"s",-1.5e3]})",
        R"({"items":[{"name":{"deep":{"items":[1,2]}},"id":"\ud83d\ude00"}],"totalPages":1e2})",
        R"(  {"other":{"items":[1]},"items":[[{"id":"x"}],{"id":null}]}  )",
    };
    const std::vector<Selection> selections = {{{"items"}, Selection::Mode::Elements, {"id", "name"}}};
    // A fixed-seed linear congruential generator, so every run makes the same edits; shifting out
    // the low 8 bits drops the bits with the shortest cycles.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    std::size_t compared = 0;
    // Punctuation, digits, the letters of true, false and null, and bytes that are not UTF-8 on
    // their own, so edits make both readable and broken texts.
    const std::string alphabet = "{}[]\",:\\ 0123456789-+.eEtrufalsn\x80\xC3\xA9\xFF";
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[next() % seeds.size()];
        // One to three edits per round: replace one byte, erase 1 to 4 bytes, or insert one byte.
        for (std::uint32_t edits = 1 + next() % 3; edits > 0; --edits) {
            // The seeds are not empty and an emptied text is refilled below, so the modulo never
            // divides by zero.
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
            case 0: text[at] = alphabet[next() % alphabet.size()]; break;
            case 1: text.erase(at, 1 + next() % 4); break;
            default: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
            }
            // An erase can empty the text; "{" keeps it non-empty for the next edit, though it
            // does not parse.
            if (text.empty()) text = "{";
        }
        const auto tree = parse(text);
        std::vector<Value> elements;
        const auto read = parse_selected(text, selections, [&elements](std::size_t, Found what, Value value) {
            if (what == Found::Element) elements.push_back(std::move(value));
        });
        // ASSERT stops at the first disagreement, so the failing text is the one printed.
        ASSERT_EQ(read.has_value(), tree.has_value()) << text;
        if (!tree) {
            ASSERT_EQ(read.error(), tree.error()) << text;
            continue;
        }
        // A key given twice keeps the later member in the tree; compare single listings only.
        if (!tree->is_object() || !tree->contains("items") || !tree->at("items").is_array() ||
            text.find("\"items\"") != text.rfind("\"items\"")) {
            continue;
        }
        // Only unique, readable "items" arrays get this far; each counts toward the final check.
        const Value& items = tree->at("items");
        ++compared;
        // Each element of the tree's array must have been handed over, in the same order.
        ASSERT_EQ(elements.size(), items.size()) << text;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Value expected = items[i];
            // The expected element is the tree's element with object members cut down to id and
            // name; other values are compared whole.
            if (expected.is_object()) {
                Value reduced = Value::object();
                for (const char* key : {"id", "name"}) {
                    if (expected.contains(key)) reduced[key] = expected[key];
                }
                expected = reduced;
            }
            EXPECT_EQ(elements[i], expected) << text;
        }
    }
    // Makes sure the edits leave enough readable listings for the comparison to mean something.
    EXPECT_GT(compared, 200u) << "too few damaged texts stayed readable to compare";
}

// Both readers take -0, an exponent, an escaped surrogate pair and raw UTF-8.
TEST(JsonParse, accepts_strict_json_with_plain_white_space) {
    const std::vector<std::string> texts = {
        "{}",
        "[]",
        " \t\r\n{} \t\r\n",
        "null",
        "\"a\"",
        "-0",
        "1e3",
        "[1,2.5,\"x\",true,null,{}]",
        "\"\\ud83d\\ude00\"",  // an escaped surrogate pair
        "\"caf\xC3\xA9\"",
    };
    for (const auto& text : texts) {
        EXPECT_TRUE(parse(text)) << text;
        EXPECT_TRUE(parse_document(text)) << text;
    }
}

// Each text breaks one rule, and both readers must refuse all of them.
TEST(JsonParse, refuses_what_strict_json_forbids) {
    const std::vector<std::string> texts = {
        "",
        "\xEF\xBB\xBF{}",  // byte-order mark
        "{} {}",           // a second value
        "{}x",             // anything after the value
        "\f{}",            // form feed is not white space here
        "\xC2\xA0{}",      // nor is a no-break space
        "{\"a\":1,}",      // trailing comma in an object
        "[1,]",            // trailing comma in an array
        "// note\n{}",     // comment
        "{/* note */}",    // block comment
        "\"a\tb\"",        // raw control character inside a string
        "\"\\x41\"",       // not a standard escape
        "\"\xFF\"",        // not UTF-8
        "\"\xC3\"",        // truncated UTF-8
        "'a'",             // single quotes
        "{a:1}",           // bare key
        "01",              // leading zero
        "+1",              // plus sign
        "NaN",
        "[1 2]",
    };
    for (const auto& text : texts) {
        EXPECT_FALSE(parse(text)) << text;
        EXPECT_FALSE(parse_document(text)) << text;
    }
}

// nested_arrays(2) gives "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Exactly JSON_MAX_NESTING levels are read and one more is refused. The objects text opens that
// many {"a": with 1 in the middle, and wrapping it in "[" "]" adds the one extra level.
TEST(JsonParse, nesting_stops_at_the_limit_in_both_readers) {
    const std::string message = "arrays and objects nested deeper than 512 levels";
    std::string objects;
    for (std::size_t i = 0; i < JSON_MAX_NESTING; ++i) objects += "{\"a\":";
    objects += "1" + std::string(JSON_MAX_NESTING, '}');
    for (const auto& text : {nested_arrays(JSON_MAX_NESTING), objects}) {
        EXPECT_TRUE(parse(text)) << text.substr(0, 8);
        EXPECT_TRUE(parse_document(text)) << text.substr(0, 8);
    }
    // The never-closed text fails with the nesting message, not end of input, so the limit is
    // checked as each bracket opens.
    const std::vector<std::string> too_deep = {
        nested_arrays(JSON_MAX_NESTING + 1), "[" + objects + "]",
        // Deep enough to overflow any reader or writer that recursed without a bound.
        R"({"x":)" + nested_arrays(100000) + R"(,"shortcut":"k"})",
        std::string(100000, '['),  // never closed: the limit is met first
    };
    for (const auto& text : too_deep) {
        auto value = parse(text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), message);
        auto document = parse_document(text);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error(), message);
    }
}

// The strict reader refuses an escaped lone surrogate anywhere; the document reader keeps it
// as generalised UTF-8 for the record readers to refuse where they keep the string.
TEST(JsonParse, lone_surrogates_are_refused_by_parse_and_kept_apart_by_parse_document) {
    // decoded is the surrogate code point written as a three-byte sequence. A high surrogate
    // followed by anything other than a low one stays lone, while a real pair before it still
    // becomes one four-byte character.
    struct Case {
        std::string text;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {R"("\ud800")", "\xED\xA0\x80"},
        {R"("\uDBFF")", "\xED\xAF\xBF"},
        {R"("\udc00")", "\xED\xB0\x80"},
        {R"("a\ud800b")",
         "a\xED\xA0\x80"
         "b"},
        {R"("\ud800\u0041")",
         "\xED\xA0\x80"
         "A"},                                                        // a leading surrogate before a plain character
        {R"("\udc00\ud800")", "\xED\xB0\x80\xED\xA0\x80"},            // the wrong order is no pair
        {R"("\ud83d\ude00\ud800")", "\xF0\x9F\x98\x80\xED\xA0\x80"},  // a real pair still decodes
        {R"("\ufffd\ud800\n\"\\\/")", "\xEF\xBF\xBD\xED\xA0\x80\n\"\\/"},
    };
    // parse refuses each one; parse_document keeps it, and holds_lone_surrogate finds it in the
    // result.
    for (const auto& c : cases) {
        EXPECT_FALSE(parse(c.text)) << c.text;
        auto document = parse_document(c.text);
        ASSERT_TRUE(document) << c.text << ": " << document.error();
        EXPECT_EQ(document->get<std::string>(), c.decoded) << c.text;
        EXPECT_TRUE(holds_lone_surrogate(document->get<std::string>())) << c.text;
    }

    // Other strings, before and after, keys included, stay as the parser read them.
    auto document = parse_document(R"({"a":"\u00e9","\ud800":["x","\udfff"],"b":"\ufffd","c":"\ud83d\ude00"})");
    ASSERT_TRUE(document) << document.error();
    std::vector<std::string> keys;
    for (auto it = document->begin(); it != document->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "\xED\xA0\x80", "b", "c"}));
    EXPECT_EQ((*document)["a"], "\xC3\xA9");
    EXPECT_EQ((*document)["\xED\xA0\x80"][0], "x");
    EXPECT_EQ((*document)["\xED\xA0\x80"][1], "\xED\xBF\xBF");
    EXPECT_EQ((*document)["b"], "\xEF\xBF\xBD");
    EXPECT_EQ((*document)["c"], "\xF0\x9F\x98\x80");
    // Empty, ASCII and well-formed UTF-8 of several lengths hold no lone surrogate.
    for (std::string_view text : {"", "abc", "\xEF\xBF\xBD", "\xED\x9F\xBF", "\xF0\x9F\x98\x80"})
        EXPECT_FALSE(holds_lone_surrogate(text)) << text;

    // Malformed text stays malformed.
    for (const char* text : {R"("\ud800)", R"("\ud80")", R"("\ud800" x)", R"(["\ud800",])", "\"\\ud800\t\""})
        EXPECT_FALSE(parse_document(text)) << text;
}

// Three members but size 2: the second "a" replaces the first, and its value 3 wins.
TEST(JsonParse, later_member_wins_in_the_plain_tree) {
    auto value = parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 2u);
    EXPECT_EQ((*value)["a"], 3);
}

// Both "b" members stay, each with its own value, and the iterator walks them in text order.
TEST(JsonParse, document_keeps_every_member_in_document_order) {
    auto value = parse_document(R"({"b":1,"a":{"x":[1,{"y":2}]},"b":3,"c":null})");
    ASSERT_TRUE(value);
    std::vector<std::string> keys;
    for (auto it = value->begin(); it != value->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "c"}));
    auto it = value->begin();
    EXPECT_EQ(it.value(), 1);
    ++it;
    EXPECT_EQ(it.value()["x"][1]["y"], 2);
    ++it;
    EXPECT_EQ(it.value(), 3);
}

// Non-negative integers are held unsigned and negative ones signed. The largest u64 and the
// smallest i64 both fit. A fraction or an exponent makes a float, even 2.0 and 1e3.
TEST(JsonParse, numbers_keep_their_integer_or_float_kind) {
    auto value = parse("[0,-0,5,-5,18446744073709551615,-9223372036854775808,2.0,1e3,1E3]");
    ASSERT_TRUE(value);
    const auto& v = *value;
    EXPECT_TRUE(v[0].is_number_unsigned());
    EXPECT_TRUE(v[1].is_number_integer());
    EXPECT_TRUE(v[2].is_number_unsigned());
    EXPECT_TRUE(v[3].is_number_integer() && !v[3].is_number_unsigned());
    EXPECT_TRUE(v[4].is_number_unsigned());
    EXPECT_TRUE(v[5].is_number_integer());
    for (std::size_t i = 6; i < 9; ++i) EXPECT_TRUE(v[i].is_number_float()) << i;
}

// Writes one string as a JSON value; a refused write fails the test and gives back empty text.
std::string escaped(std::string text) {
    auto out = write(Value(std::move(text)));
    EXPECT_TRUE(out);
    return out ? *out : std::string();
}

TEST(JsonWrite, escapes_every_control_character_and_nothing_else) {
    const std::vector<std::string> short_forms = {"\\b", "\\t", "\\n", "", "\\f", "\\r"};
    for (int c = 0; c < 0x20; ++c) {
        std::string expected;
        if (c >= 0x08 && c <= 0x0D && c != 0x0B) {
            expected = short_forms[static_cast<std::size_t>(c - 0x08)];
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            expected = std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
        }
        EXPECT_EQ(escaped(std::string(1, static_cast<char>(c))), "\"" + expected + "\"") << c;
    }

    struct Case {
        std::string text;
        std::string written;
    };
    // Nothing else is escaped: the slash, DEL, UTF-8, the line separator and "<script>" pass as
    // they are.
    const std::vector<Case> cases = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"/", R"("/")"},
        {"\x7F", "\"\x7F\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // line separator stays raw
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"<script>", "\"<script>\""},
        {"a\"b\nc", R"("a\"b\nc")"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.written) << c.text;
}

// append_string must give the same bytes as write, and written_string_size must predict their
// length, for every ASCII byte followed by multibyte text.
TEST(JsonWrite, appended_strings_read_as_written_ones) {
    for (int c = 0; c < 0x80; ++c) {
        const std::string text = "a" + std::string(1, static_cast<char>(c)) + "caf\xC3\xA9\xF0\x9F\x98\x80";
        std::string appended;
        append_string(appended, text);
        EXPECT_EQ(appended, write(Value(text)).value()) << c;
        EXPECT_EQ(written_string_size(text), appended.size()) << c;
    }
}

TEST(JsonWrite, keys_are_escaped_like_values) {
    OrderedValue value = OrderedValue::object();
    value["a\"\n\x01/"] = 1;
    EXPECT_EQ(*write(value), "{\"a\\\"\\n\\u0001/\":1}");
}

// OrderedValue keeps insertion order, so z comes before a. File layout indents two spaces per
// level, puts each member and element on its own line, writes ": " after keys and keeps empty
// containers as {} and []; Compact adds no white space at all.
TEST(JsonWrite, both_layouts_of_a_nested_value) {
    OrderedValue value = OrderedValue::object();
    value["z"] = OrderedValue::array({1, -2});
    value["a"] = OrderedValue::object();
    value["e"] = OrderedValue::array();
    value["o"] = OrderedValue::object({{"k", "v"}, {"n", nullptr}});
    value["l"] = OrderedValue::array({OrderedValue::object({{"x", true}})});

    EXPECT_EQ(*write(value, Layout::Compact), R"({"z":[1,-2],"a":{},"e":[],"o":{"k":"v","n":null},"l":[{"x":true}]})");
    EXPECT_EQ(*write(value, Layout::File),
              "{\n"
              "  \"z\": [\n"
              "    1,\n"
              "    -2\n"
              "  ],\n"
              "  \"a\": {},\n"
              "  \"e\": [],\n"
              "  \"o\": {\n"
              "    \"k\": \"v\",\n"
              "    \"n\": null\n"
              "  },\n"
              "  \"l\": [\n"
              "    {\n"
              "      \"x\": true\n"
              "    }\n"
              "  ]\n"
              "}");
}

// A plain Value sorts keys by bytes: "B" (0x42) comes before "a", then "b", then the two-byte key
// whose first byte is above all ASCII.
TEST(JsonWrite, assembled_objects_list_keys_in_byte_order) {
    Value value = Value::object();
    value["b"] = 1;
    value["\xC3\xA9"] = 2;  // above every ASCII key
    value["B"] = 3;
    value["a"] = 4;
    EXPECT_EQ(*write(value), "{\"B\":3,\"a\":4,\"b\":1,\"\xC3\xA9\":2}");
}

// Refused both in a value and in a member of an ordered object written in File layout.
TEST(JsonWrite, refuses_text_that_is_not_utf8) {
    EXPECT_FALSE(write(Value("\xFF")));
    EXPECT_FALSE(write(OrderedValue::object({{"k", "a\xC3"}}), Layout::File));
}

// Text from elsewhere still reaches its reader: what write() takes comes out the same, and
// each byte that is not UTF-8 (or the start of a character cut short) becomes U+FFFD.
TEST(JsonWrite, lossy_writing_replaces_what_is_not_utf8_and_keeps_the_rest) {
    // The four cases after the first two give one U+FFFD per bad byte: "\xC0\xAF" two, the encoded
    // surrogate three, "\xF5\x80\x80\x80" four. A character cut short gives one U+FFFD for its
    // whole start, so "\xE2\x82x" comes out as one U+FFFD followed by "x".
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string expected;  // between the quotes
    };
    const Case cases[] = {
        {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
        {"tab\there \"quoted\" \\", "tab\\there \\\"quoted\\\" \\\\"},
        {"\xFF", fffd},
        {"a\xC3", "a" + fffd},
        {"\xE2\x82x", fffd + "x"},
        {"\xC0\xAF", fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write_lossy(Value(c.text)), "\"" + c.expected + "\"") << c.text;
        // Where the strict write succeeds, the lossy one must give the same text.
        if (auto strict = write(Value(c.text))) {
            EXPECT_EQ(write_lossy(Value(c.text)), *strict) << c.text;
        }
    }
    // Keys and nested array elements are repaired too, and insertion order is kept.
    OrderedValue ordered = OrderedValue::object();
    ordered["z\xFF"] = "b\xC3";
    ordered["a"] = OrderedValue::array({1, "\xFF"});
    EXPECT_EQ(write_lossy(ordered), "{\"z" + fffd + "\":\"b" + fffd + "\",\"a\":[1,\"" + fffd + "\"]}");
}

// These are the names the read messages use: strings are quoted with JSON escapes, arrays are
// "sequence", objects "map", and floats always show a fractional part.
TEST(JsonDescribe, names_what_was_found) {
    struct Case {
        Value value;
        std::string found;
    };
    const std::vector<Case> cases = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {false, "boolean `false`"},
        {5, "integer `5`"},
        {-5, "integer `-5`"},
        {0u, "integer `0`"},
        {18446744073709551615u, "integer `18446744073709551615`"},
        {2.0, "floating point `2.0`"},
        {1.5, "floating point `1.5`"},
        {-0.25, "floating point `-0.25`"},
        {"abc", "string \"abc\""},
        {"", "string \"\""},
        {"say \"hi\" \\o/", R"(string "say \"hi\" \\o/")"},
        {"a\nb\tc", R"(string "a\nb\tc")"},
        {"caf\xC3\xA9", "string \"caf\xC3\xA9\""},
        {Value::array(), "sequence"},
        {Value::array({1}), "sequence"},
        {Value::object(), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.found) << c.value.dump();

    // Parsed numbers keep the form they were written in.
    EXPECT_EQ(describe(*parse("120.0")), "floating point `120.0`");
    // 1e3 was read as a float, so it is named with format_float's plain form.
    EXPECT_EQ(describe(*parse("1e3")), "floating point `1000.0`");
    EXPECT_EQ(describe(*parse_document("-7")), "integer `-7`");
}

// format_float writes the fewest digits that read back exactly, always with a fractional part or
// ".0" and never an exponent: 1e20 is written out in full, and 5e-324 gets 323 zeros after the
// point.
TEST(JsonDescribe, floats_in_shortest_round_trip_form) {
    struct Case {
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100.0, "100.0"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        // Whole numbers of any size keep ".0", and no value takes an exponent.
        {1e16, "10000000000000000.0"},
        {1.5e16, "15000000000000000.0"},
        {1e20, "100000000000000000000.0"},
        {-1e20, "-100000000000000000000.0"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e-6, "0.000001"},
        {1.5e-7, "0.00000015"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text);
    for (const auto& c : cases) {
        const auto text = format_float(c.value);
        double back = 1.0;
        // Reading the text back with from_chars must give the value it came from.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, c.value) << c.text;
    }
}

// A message about a page's argument quotes its start only, however much the page sent.
TEST(JsonRead, a_message_quotes_at_most_the_start_of_a_long_string) {
    // 199 a's, a two-byte é, then 100 KiB of b. The quote keeps the a's and the whole é and then
    // adds an ellipsis, while a string of exactly 200 c's is quoted whole with none.
    const std::string long_text = std::string(199, 'a') + "\u00e9" + std::string(100 * 1024, 'b');
    EXPECT_EQ(read_bool(Value(long_text)).error(),
              "invalid type: string \"" + std::string(199, 'a') + "\u00e9\u2026\", expected a boolean");
    const std::string exactly = std::string(200, 'c');
    EXPECT_EQ(read_bool(Value(exactly)).error(), "invalid type: string \"" + exactly + "\", expected a boolean");
}

// Messages read "invalid type: <describe>, expected <type>". read_optional_string turns null into
// nullopt and refuses other non-strings, and read_string_list reports the first element that is
// not a string.
TEST(JsonRead, typed_readers_give_values_or_the_reader_message) {
    EXPECT_EQ(*read_string(Value("x")), "x");
    EXPECT_EQ(read_string(Value(5)).error(), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_string(Value(nullptr)).error(), "invalid type: null, expected a string");

    EXPECT_EQ(*read_optional_string(Value(nullptr)), std::nullopt);
    EXPECT_EQ(*read_optional_string(Value("x")), "x");
    EXPECT_EQ(read_optional_string(Value(true)).error(), "invalid type: boolean `true`, expected a string");

    EXPECT_EQ(*read_bool(Value(false)), false);
    EXPECT_EQ(read_bool(Value("true")).error(), "invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(read_bool(Value(1)).error(), "invalid type: integer `1`, expected a boolean");

    EXPECT_EQ(*read_string_list(Value::array({"a", "b"})), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read_string_list(Value::object()).error(), "invalid type: map, expected a sequence");
    EXPECT_EQ(read_string_list(Value::array({"a", 2})).error(), "invalid type: integer `2`, expected a string");
    EXPECT_EQ(read_string_list(Value(nullptr)).error(), "invalid type: null, expected a sequence");

    // The same readers work on declaration-ordered values.
    EXPECT_EQ(read_string(OrderedValue::array()).error(), "invalid type: sequence, expected a string");
}

// An empty expected message means success. Out of range gives "invalid value", while the wrong
// kind gives "invalid type" even for a whole float such as 10.0. -0 counts as zero for the
// unsigned readers.
TEST(JsonRead, integers_within_range_without_fraction) {
    struct Case {
        std::string text;
        std::string i32;
        std::string u32;
        std::string u64;
    };
    const std::string ok;
    const std::vector<Case> cases = {
        {"0", ok, ok, ok},
        {"-0", ok, ok, ok},
        {"-2147483648", ok, "invalid value: integer `-2147483648`, expected u32",
         "invalid value: integer `-2147483648`, expected u64"},
        {"2147483647", ok, ok, ok},
        {"2147483648", "invalid value: integer `2147483648`, expected i32", ok, ok},
        {"-2147483649", "invalid value: integer `-2147483649`, expected i32",
         "invalid value: integer `-2147483649`, expected u32", "invalid value: integer `-2147483649`, expected u64"},
        {"4294967295", "invalid value: integer `4294967295`, expected i32", ok, ok},
        {"4294967296", "invalid value: integer `4294967296`, expected i32",
         "invalid value: integer `4294967296`, expected u32", ok},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i32",
         "invalid value: integer `18446744073709551615`, expected u32", ok},
        {"-1", ok, "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u64"},
        {"10.0", "invalid type: floating point `10.0`, expected i32",
         "invalid type: floating point `10.0`, expected u32", "invalid type: floating point `10.0`, expected u64"},
        {"1e3", "invalid type: floating point `1000.0`, expected i32",
         "invalid type: floating point `1000.0`, expected u32", "invalid type: floating point `1000.0`, expected u64"},
        {"\"7\"", "invalid type: string \"7\", expected i32", "invalid type: string \"7\", expected u32",
         "invalid type: string \"7\", expected u64"},
        {"null", "invalid type: null, expected i32", "invalid type: null, expected u32",
         "invalid type: null, expected u64"},
    };
    // Turns success into the empty string so it can be compared with the ok entries.
    auto message = [](const auto& result) { return result ? std::string() : result.error(); };
    for (const auto& c : cases) {
        // Every text here is valid JSON, so the parse result is dereferenced directly.
        const auto value = *parse(c.text);
        EXPECT_EQ(message(read_i32(value)), c.i32) << c.text;
        EXPECT_EQ(message(read_u32(value)), c.u32) << c.text;
        EXPECT_EQ(message(read_u64(value)), c.u64) << c.text;
    }
    EXPECT_EQ(*read_i32(*parse("-2147483648")), INT32_MIN);
    EXPECT_EQ(*read_u64(*parse("18446744073709551615")), UINT64_MAX);
    // Values built in code may hold a non-negative number as a signed integer.
    EXPECT_EQ(*read_u32(Value(std::int64_t{7})), 7u);
}

// The message builders the record readers share, each checked for its exact wording.
TEST(JsonRead, message_forms) {
    EXPECT_EQ(invalid_length(3, expected::FewerElements), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(invalid_length(1, expected::TupleOfTwo), "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(duplicate_field("shortcut"), "duplicate field `shortcut`");
    EXPECT_EQ(unknown_variant("Dark", {"light", "dark", "system"}),
              "unknown variant `Dark`, expected one of `light`, `dark`, `system`");
}

}  // namespace
}  // namespace kestrova::json
