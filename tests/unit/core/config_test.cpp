/*
 * The shell config record is tested end to end. The tests pin the exact bytes of its pretty file
 * form and its compact event form, the rules read_shell_config_json applies to what it accepts,
 * refuses and skips, and patch_shell_config's merging and error messages. They also cover the
 * Linux config and data folder lookup and the file behaviour of load_shell_config,
 * save_shell_config and remove_stale_config_temporaries. Saves go through a ConfigStore built from
 * a folder lookup and an event sink, and a successful save sends the compact form to the shell
 * view. Loads fall back to defaults whenever the file is missing, unreadable or refused, and leave
 * the file as it is.
 */
#include "src/core/config.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/known_folders.h"
#include "tests/unit/temp_folder.h"
#include "tests/unit/unprivileged.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// ---- fixtures ---------------------------------------------------------------------------

struct Emitted {
    // The target view ("*" for emit_all), the event name and the payload, copied out of the views
    // the sink received.
    std::string view;
    std::string event;
    std::string payload;
};

class RecordingSink : public host::EventSink {
public:
    // Locks so emitted() can be called while another thread is saving.
    void emit_to(std::string_view view, std::string_view event, std::string_view payload) override {
        std::lock_guard lock(m_mutex);
        m_emitted.push_back({std::string(view), std::string(event), std::string(payload)});
    }
    // Records a broadcast as an emit_to with the view "*".
    void emit_all(std::string_view event, std::string_view payload) override { emit_to("*", event, payload); }

    // Returns a copy taken under the lock, so the caller can hold it while emits continue.
    std::vector<Emitted> emitted() const {
        std::lock_guard lock(m_mutex);
        return m_emitted;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
};

// emit_to always throws, which lets a test show that a failing event does not fail the save that
// sent it. emit_all does nothing.
class ThrowingSink : public host::EventSink {
public:
    void emit_to(std::string_view, std::string_view, std::string_view) override {
        throw std::runtime_error("view not found");
    }
    void emit_all(std::string_view, std::string_view) override {}
};

using testing::TempFolder;

// Gives an empty string when the file cannot be opened; tests compare against it directly.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    // Truncates and writes the bytes as given, including invalid UTF-8, a BOM or no trailing
    // newline.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder lookup that always succeeds with the given folder, which is captured by value.
ConfigDirLookup folder_at(fs::path folder) {
    return [folder] { return Result<fs::path>(folder); };
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    // Joins the lines with "\n" and adds no final newline, matching the file form, which ends at
    // its closing brace.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// A record with every field away from its default.
ShellConfig full_record() {
    ShellConfig config;
    config.workspace_url = "https://tasks.example.com:8443";
    config.shortcut = "ctrl+shift+k";
    config.launch_at_login = true;
    config.close_keeps_running = false;
    config.last_board = "b1";
    config.last_list = "l1";
    config.favorite_boards = {"b1", "b2"};
    // The title carries a quote and a newline, so both written forms must escape them; the crumb
    // carries non-ASCII text.
    config.starred_items = {{"card", "c1", "Pay \"rent\"\n", "b1", "house", "Home/Bills", "Home \xE2\x80\xBA Bills"}};
    // The second recent item is all default, so all seven fields are written as empty strings.
    config.recent_items = {{"board", "b2", "Caf\xC3\xA9", "b2", "", "", "a/b"}, {}};
    // The second last_used is the largest u64, checking that the full range is written as an
    // integer.
    config.usage_counts = {{"card:c1", {3, 1700000000000}}, {"board:b2", {1, 18446744073709551615u}}};
    // i32 min is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    config.palette_position = PalettePosition{-2147483647 - 1, 2147483647};
    // The height is the largest u32.
    config.palette_size = PaletteSize{640, 4294967295u};
    config.theme_mode = ThemeMode::Dark;
    return config;
}

// The default file: two-space indent, keys in a fixed order, and null for every absent optional.
// Index 10 is usage_counts and index 11 is palette_position, which the nesting test replaces.
const std::vector<std::string> DEFAULT_FILE_LINES = {
    "{",
    "  \"workspace_url\": null,",
    "  \"shortcut\": \"alt+space\",",
    "  \"launch_at_login\": false,",
    "  \"close_keeps_running\": true,",
    "  \"last_board\": null,",
    "  \"last_list\": null,",
    "  \"favorite_boards\": [],",
    "  \"starred_items\": [],",
    "  \"recent_items\": [],",
    "  \"usage_counts\": {},",
    "  \"palette_position\": null,",
    "  \"palette_size\": null,",
    "  \"theme_mode\": \"system\"",
    "}",
};

// The same record compact: no spaces or newlines, and the same key order as the file form.
const std::string DEFAULT_COMPACT =
    R"({"workspace_url":null,"shortcut":"alt+space","launch_at_login":false,"close_keeps_running":true,)"
    R"("last_board":null,"last_list":null,"favorite_boards":[],"starred_items":[],"recent_items":[],)"
    R"("usage_counts":{},"palette_position":null,"palette_size":null,"theme_mode":"system"})";

// ---- written forms ----------------------------------------------------------------------

TEST(ShellConfigForms, default_record_file_and_compact_bytes) {
    const auto file = write_shell_config_file(ShellConfig{});
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, join_lines(DEFAULT_FILE_LINES));
    // The byte counts pin the full length, so an extra space or trailing newline would fail even
    // where the text compares equal.
    EXPECT_EQ(file->size(), 326u);

    const auto compact = write_shell_config_json(ShellConfig{});
    ASSERT_TRUE(compact);
    EXPECT_EQ(*compact, DEFAULT_COMPACT);
    EXPECT_EQ(compact->size(), 273u);
}

TEST(ShellConfigForms, usage_entry_and_palette_position_nest_in_the_file) {
    ShellConfig config;
    config.usage_counts["card:abc"] = UsageEntry{3, 123};
    config.palette_position = PalettePosition{120, -40};

    auto lines = DEFAULT_FILE_LINES;
    // Replaces the usage_counts and palette_position lines with their expanded forms. A map entry
    // becomes a nested object one indent deeper, and a position becomes a two-element array with
    // one number per line.
    lines.erase(lines.begin() + 10, lines.begin() + 12);
    lines.insert(lines.begin() + 10, {
                                         "  \"usage_counts\": {",
                                         "    \"card:abc\": {",
                                         "      \"count\": 3,",
                                         "      \"last_used\": 123",
                                         "    }",
                                         "  },",
                                         "  \"palette_position\": [",
                                         "    120,",
                                         "    -40",
                                         "  ],",
                                     });
    EXPECT_EQ(*write_shell_config_file(config), join_lines(lines));
}

TEST(ShellConfigForms, full_record_in_both_forms) {
    const auto config = full_record();
    // The usage keys come out as board:b2 before card:c1, in key order rather than insertion
    // order. The extreme integers appear as plain digits.
    EXPECT_EQ(*write_shell_config_json(config),
              R"({"workspace_url":"https://tasks.example.com:8443","shortcut":"ctrl+shift+k","launch_at_login":true,)"
              R"("close_keeps_running":false,"last_board":"b1","last_list":"l1","favorite_boards":["b1","b2"],)"
              R"("starred_items":[{"kind":"card","id":"c1","title":"Pay \"rent\"\n","board":"b1","icon":"house",)"
              R"("parent":"Home/Bills","crumb":"Home )"
              "\xE2\x80\xBA"
              R"( Bills"}],"recent_items":[{"kind":"board","id":"b2","title":"Caf)"
              "\xC3\xA9"
              R"(","board":"b2","icon":"","parent":"","crumb":"a/b"},)"
              R"({"kind":"","id":"","title":"","board":"","icon":"","parent":"","crumb":""}],)"
              R"("usage_counts":{"board:b2":{"count":1,"last_used":18446744073709551615},)"
              R"("card:c1":{"count":3,"last_used":1700000000000}},)"
              R"("palette_position":[-2147483648,2147483647],"palette_size":[640,4294967295],"theme_mode":"dark"})");

    const auto file = *write_shell_config_file(config);
    // In the file form the title's quote and newline appear as the escapes \" and \n inside the
    // string.
    EXPECT_NE(file.find("  \"starred_items\": [\n"
                        "    {\n"
                        "      \"kind\": \"card\",\n"
                        "      \"id\": \"c1\",\n"
                        "      \"title\": \"Pay \\\"rent\\\"\\n\",\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("  \"palette_size\": [\n    640,\n    4294967295\n  ],\n"), std::string::npos) << file;
    // No carriage returns anywhere, and no newline after the closing brace.
    EXPECT_EQ(file.find('\r'), std::string::npos);
    EXPECT_NE(file.back(), '\n');
}

TEST(ShellConfigForms, usage_keys_are_written_in_byte_order) {
    ShellConfig config;
    // The keys are inserted out of order. Byte order puts 'Z' (0x5A) before 'a' (0x61), and a key
    // with a byte above 0x7F after the ASCII keys that share its prefix.
    for (const char* key : {"note:b", "card:\xC3\xA9", "card:Z", "board:a", "card:a"}) config.usage_counts[key] = {};
    const auto compact = *write_shell_config_json(config);
    const auto at = [&](std::string_view key) { return compact.find("\"" + std::string(key) + "\":{"); };
    EXPECT_LT(at("board:a"), at("card:Z"));
    EXPECT_LT(at("card:Z"), at("card:a"));
    EXPECT_LT(at("card:a"), at("card:\xC3\xA9"));
    EXPECT_LT(at("card:\xC3\xA9"), at("note:b"));
}

TEST(ShellConfigForms, every_form_reads_back_to_the_same_record) {
    const auto config = full_record();
    // The file form, the compact form and the JSON value form must each read back to a record
    // equal to the original.
    EXPECT_EQ(*read_shell_config_json(*write_shell_config_file(config)), config);
    EXPECT_EQ(*read_shell_config_json(*write_shell_config_json(config)), config);
    EXPECT_EQ(*shell_config_from_value(shell_config_to_value(config)), config);
}

TEST(ShellConfigForms, object_form_holds_thirteen_keys_with_null_for_absent) {
    const auto value = shell_config_to_value(ShellConfig{});
    // The value form always holds all 13 keys, with null standing for each of the five absent
    // optionals rather than the key being left out.
    EXPECT_EQ(value.size(), 13u);
    for (const char* key : {"workspace_url", "last_board", "last_list", "palette_position", "palette_size"})
        EXPECT_TRUE(value.at(key).is_null()) << key;
}

TEST(ShellConfigForms, text_that_is_not_utf8_cannot_be_written) {
    ShellConfig config;
    // A 0xFF byte never occurs in UTF-8, so both writers refuse the record rather than emit
    // invalid text.
    config.shortcut = "\xFF";
    EXPECT_FALSE(write_shell_config_file(config));
    EXPECT_FALSE(write_shell_config_json(config));
}

TEST(ShellConfigForms, theme_mode_names) {
    EXPECT_EQ(theme_mode_name(ThemeMode::Light), "light");
    EXPECT_EQ(theme_mode_name(ThemeMode::Dark), "dark");
    EXPECT_EQ(theme_mode_name(ThemeMode::System), "system");
}

// ---- reading rules ----------------------------------------------------------------------

TEST(ShellConfigRead, accepted_texts) {
    struct Case {
        std::string text;
        // The change turns a default record into the one the text must read as.
        std::function<void(ShellConfig&)> change;  // applied to the defaults to give the expected record
    };
    const auto same = [](ShellConfig&) {};
    const std::vector<Case> cases = {
        // whole-value forms
        {"{}", same},
        {"[]", same},
        {" \t\r\n{}\n\t ", same},
        {R"([null,"ctrl+k"])", [](ShellConfig& c) { c.shortcut = "ctrl+k"; }},
        {R"(["http://a:1","s",true,false,"b","l",["f"],[],[],{},[1,2],[3,4],"light"])",
         [](ShellConfig& c) {
             // The 13-element array fills the fields in file key order; its empty [], [] and {}
             // leave the items and usage counts empty. A shorter array, like the two-element one
             // above, leaves the remaining fields at their defaults.
             c.workspace_url = "http://a:1";
             c.shortcut = "s";
             c.launch_at_login = true;
             c.close_keeps_running = false;
             c.last_board = "b";
             c.last_list = "l";
             c.favorite_boards = {"f"};
             c.palette_position = PalettePosition{1, 2};
             c.palette_size = PaletteSize{3, 4};
             c.theme_mode = ThemeMode::Light;
         }},
        {R"({"theme_mode":"dark","shortcut":"x"})",
         [](ShellConfig& c) {
             // Object members may come in any order.
             c.theme_mode = ThemeMode::Dark;
             c.shortcut = "x";
         }},
        // unknown members are skipped whatever their value
        {R"({"extra":{"a":[1,{"b":null}],"a":2.5e10},"shortcut":"x","x":1,"x":"y"})",
         [](ShellConfig& c) { c.shortcut = "x"; }},
        {R"({"Shortcut":"x"})", same},
        // optional values
        {R"({"workspace_url":null,"last_board":null,"palette_position":null,"palette_size":null})", same},
        // map entries: later wins, both object and array forms, missing fields at zero
        {R"({"usage_counts":{"a":{"count":1},"a":{"count":2,"last_used":5}}})",
         [](ShellConfig& c) {
             // The key "a" is named twice in a map: the later entry wins. An entry missing
             // last_used reads it as zero, and an empty entry object reads both fields as zero.
             c.usage_counts["a"] = {2, 5};
         }},
        {R"({"usage_counts":{"k":{}}})", [](ShellConfig& c) { c.usage_counts["k"] = {}; }},
        {R"({"usage_counts":{"k":[3,4],"j":[3],"i":[]}})",
         [](ShellConfig& c) {
             // The array form of an entry fills count and then last_used; [3] leaves last_used at
             // 0 and [] leaves both at 0.
             c.usage_counts["k"] = {3, 4};
             c.usage_counts["j"] = {3, 0};
             c.usage_counts["i"] = {};
         }},
        {R"({"usage_counts":{"k":{"count":4294967295,"last_used":18446744073709551615,"extra":-1}}})",
         [](ShellConfig& c) {
             // The largest u32 count and u64 last_used are accepted. The unknown "extra" is
             // skipped even though its value would be out of range.
             c.usage_counts["k"] = {4294967295u, 18446744073709551615u};
         }},
        // starred items: object form with missing and unknown keys, array form
        {R"({"starred_items":[{"kind":"card","id":"a1","extra":null,"extra":1}]})",
         [](ShellConfig& c) {
             // Missing item fields read as empty strings. An unknown key is skipped even when it
             // is named twice, whereas a known field named twice is refused.
             c.starred_items = {{"card", "a1", "", "", "", "", ""}};
         }},
        {R"({"recent_items":[["card","a1","T"],[],["1","2","3","4","5","6","7"]]})",
         [](ShellConfig& c) {
             // The array form fills the item fields in order, from kind onward. Shorter arrays
             // leave the remaining fields empty, and seven values is the most accepted.
             c.recent_items = {{"card", "a1", "T", "", "", "", ""}, {}, {"1", "2", "3", "4", "5", "6", "7"}};
         }},
        // integer ranges
        {R"({"palette_position":[-2147483648,2147483647]})",
         [](ShellConfig& c) {
             // Both ends of the i32 range are accepted for a position.
             c.palette_position = PalettePosition{-2147483647 - 1, 2147483647};
         }},
        {R"({"palette_size":[0,4294967295]})",
         [](ShellConfig& c) {
             // Both ends of the u32 range are accepted for a size.
             c.palette_size = PaletteSize{0, 4294967295u};
         }},
        {R"({"palette_position":[-0,0]})",
         [](ShellConfig& c) {
             // -0 has no fraction or exponent, so it reads as the integer 0.
             c.palette_position = PalettePosition{0, 0};
         }},
        // the theme as a one-member object
        {R"({"theme_mode":{"light":null}})", [](ShellConfig& c) { c.theme_mode = ThemeMode::Light; }},
        // escapes in kept strings
        {R"({"shortcut":"\u0041\ud83d\ude00\/\n"})", [](ShellConfig& c) { c.shortcut = "A\xF0\x9F\x98\x80/\n"; }},
        // an escaped lone surrogate is well-formed JSON: skipped with the member that holds it
        {R"({"x":"\ud800","shortcut":"k","\udc00":["\ud800",{"\udbff":"\ufffd"}]})",
         [](ShellConfig& c) { c.shortcut = "k"; }},
        {R"({"starred_items":[{"kind":"card","note":"\ud800"}],"usage_counts":{"k":{"count":1,"why":"\udfff"}}})",
         [](ShellConfig& c) {
             // A lone surrogate in an unknown key of an item or usage entry is skipped along with
             // that key; the known fields around it still read.
             c.starred_items = {{"card", "", "", "", "", "", ""}};
             c.usage_counts["k"] = {1, 0};
         }},
        // deep nesting within the limit in a skipped member
        {R"({"x":)" + std::string(500, '[') + std::string(500, ']') + R"(,"shortcut":"k"})",
         [](ShellConfig& c) { c.shortcut = "k"; }},
    };
    for (const auto& c : cases) {
        ShellConfig expected;
        c.change(expected);
        // Each case must read. The error text is printed with the case text to identify a failing
        // case.
        const auto read = read_shell_config_json(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(*read, expected) << c.text;
    }
}

TEST(ShellConfigRead, refused_texts) {
    // Each text below must be refused as a whole; none of them may read as a partly filled record.
    const std::vector<std::string> texts = {
        // not one object or array
        "",
        "null",
        "true",
        "5",
        "\"x\"",
        "{} {}",
        "{}x",
        "\xEF\xBB\xBF{}",
        // syntax
        R"({"shortcut":"a",})",
        R"({"favorite_boards":["a",]})",
        "{\"shortcut\":\"a\tb\"}",
        "// c\n{}",
        R"({"shortcut":"\ud800"})",
        "{\"shortcut\":\"\xFF\"}",
        R"({"shortcut":"a")",
        // a lone surrogate in any string the record keeps
        R"({"workspace_url":"https://a\udc00"})",
        R"({"last_board":"\ud800"})",
        R"({"favorite_boards":["\ud800"]})",
        R"({"starred_items":[{"title":"a\ud800"}]})",
        R"({"recent_items":[["card","\udbff"]]})",
        R"({"usage_counts":{"\ud800":{}}})",
        R"({"theme_mode":"\ud800"})",
        R"({"theme_mode":{"\ud800":null}})",
        R"(["\ud800"])",
        // nesting past the limit, even in a member that would be skipped
        R"({"x":)" + std::string(513, '[') + std::string(513, ']') + "}",
        // a field named twice in each record
        R"({"shortcut":"a","shortcut":"b"})",
        R"({"theme_mode":"dark","shortcut":"a","theme_mode":"dark"})",
        R"({"starred_items":[{"kind":"a","kind":"b"}]})",
        R"({"usage_counts":{"k":{"count":1,"count":2}}})",
        // array form too long
        R"([null,"s",false,true,null,null,[],[],[],{},null,null,"system",1])",
        R"({"starred_items":[["1","2","3","4","5","6","7","8"]]})",
        R"({"usage_counts":{"k":[1,2,3]}})",
        // types
        R"({"shortcut":null})",
        R"({"workspace_url":5})",
        R"({"launch_at_login":"true"})",
        R"({"close_keeps_running":null})",
        R"({"favorite_boards":[null]})",
        R"({"favorite_boards":{}})",
        R"({"starred_items":[{"icon":null}]})",
        R"({"starred_items":["card"]})",
        R"({"recent_items":null})",
        R"({"usage_counts":[]})",
        R"({"usage_counts":{"k":null}})",
        // integers: fraction, exponent, range
        R"({"palette_position":[10.0,0]})",
        R"({"palette_position":[1e3,0]})",
        R"({"palette_position":[2147483648,0]})",
        R"({"palette_size":[-1,0]})",
        R"({"palette_size":[4294967296,0]})",
        R"({"usage_counts":{"k":{"count":-1}}})",
        R"({"usage_counts":{"k":{"last_used":18446744073709551616}}})",
        R"({"usage_counts":{"k":{"count":1.0}}})",
        // pairs
        R"({"palette_position":[1]})",
        R"({"palette_position":[]})",
        R"({"palette_position":[1,2,3]})",
        R"({"palette_size":"640x480"})",
        // every map entry must read, even one a later entry replaces
        R"({"usage_counts":{"a":{"count":-1},"a":{"count":1}}})",
        // theme
        R"({"theme_mode":"Dark"})",
        R"({"theme_mode":"auto"})",
        R"({"theme_mode":null})",
        R"({"theme_mode":{}})",
        R"({"theme_mode":{"dark":1}})",
        R"({"theme_mode":{"dark":null,"light":null}})",
        R"({"theme_mode":["dark"]})",
    };
    // A refusal is the only expected outcome, whatever the error text says.
    for (const auto& text : texts) EXPECT_FALSE(read_shell_config_json(text)) << text;
}

// ---- patches ----------------------------------------------------------------------------

std::string patch_error(const ShellConfig& current, std::string_view patch_text) {
    // Dereferences the parse result, so each patch text must be valid JSON. The function returns
    // the error text, or "(no error)" when the patch applied.
    const auto patched = patch_shell_config(current, *json::parse(patch_text));
    return patched ? std::string("(no error)") : patched.error();
}

TEST(ShellConfigPatch, bad_values_are_refused_with_the_reader_message) {
    struct Case {
        std::string patch;
        std::string message;
    };
    // A number with a fraction or exponent counts as floating point, so 1e3 is reported as 1000.0
    // and 1e20 in full. The last two cases show that the reported error comes from the first bad
    // key in byte order, not in text order.
    const std::vector<Case> cases = {
        {R"({"close_keeps_running":null})", "invalid type: null, expected a boolean"},
        {R"({"close_keeps_running":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"close_keeps_running":"false"})", "invalid type: string \"false\", expected a boolean"},
        {R"({"last_board":5})", "invalid type: integer `5`, expected a string"},
        {R"({"last_list":true})", "invalid type: boolean `true`, expected a string"},
        {R"({"last_list":{}})", "invalid type: map, expected a string"},
        {R"({"favorite_boards":"b1"})", "invalid type: string \"b1\", expected a sequence"},
        {R"({"favorite_boards":null})", "invalid type: null, expected a sequence"},
        {R"({"favorite_boards":["a",-5]})", "invalid type: integer `-5`, expected a string"},
        {R"({"starred_items":{}})", "invalid type: map, expected a sequence"},
        {R"({"starred_items":["x"]})", "invalid type: string \"x\", expected struct StarredItem"},
        {R"({"starred_items":[{"kind":"card","icon":null}]})", "invalid type: null, expected a string"},
        {R"({"starred_items":[["1","2","3","4","5","6","7","8"]]})",
         "invalid length 8, expected fewer elements in array"},
        {R"({"recent_items":[2.5]})", "invalid type: floating point `2.5`, expected struct StarredItem"},
        {R"({"recent_items":[[1]]})", "invalid type: integer `1`, expected a string"},
        {R"({"usage_counts":null})", "invalid type: null, expected a map"},
        {R"({"usage_counts":[]})", "invalid type: sequence, expected a map"},
        {R"({"usage_counts":{"k":5}})", "invalid type: integer `5`, expected struct UsageEntry"},
        {R"({"usage_counts":{"k":{"count":-1}}})", "invalid value: integer `-1`, expected u32"},
        {R"({"usage_counts":{"k":{"count":4294967296}}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"usage_counts":{"k":{"count":1.5}}})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"usage_counts":{"k":{"last_used":-1}}})", "invalid value: integer `-1`, expected u64"},
        {R"({"usage_counts":{"k":{"last_used":"1"}}})", "invalid type: string \"1\", expected u64"},
        {R"({"usage_counts":{"k":[1,2,3]}})", "invalid length 3, expected fewer elements in array"},
        {R"({"palette_position":"x"})", "invalid type: string \"x\", expected a tuple of size 2"},
        {R"({"palette_position":{}})", "invalid type: map, expected a tuple of size 2"},
        {R"({"palette_position":false})", "invalid type: boolean `false`, expected a tuple of size 2"},
        {R"({"palette_position":[]})", "invalid length 0, expected a tuple of size 2"},
        {R"({"palette_position":[1]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"palette_position":[1,2,3]})", "invalid length 3, expected fewer elements in array"},
        {R"({"palette_position":[10.0,0]})", "invalid type: floating point `10.0`, expected i32"},
        {R"({"palette_position":[0,1e3]})", "invalid type: floating point `1000.0`, expected i32"},
        {R"({"close_keeps_running":1e20})",
         "invalid type: floating point `100000000000000000000.0`, expected a boolean"},
        {R"({"palette_position":[2147483648,0]})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"palette_position":[0,-2147483649]})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"palette_size":[-1,0]})", "invalid value: integer `-1`, expected u32"},
        {R"({"palette_size":[0,"480"]})", "invalid type: string \"480\", expected u32"},
        {R"({"palette_size":[0,null]})", "invalid type: null, expected u32"},
        // the first bad member in key order is the one reported
        {R"({"usage_counts":null,"close_keeps_running":null})", "invalid type: null, expected a boolean"},
        {R"({"palette_size":[-1,0],"palette_position":[1]})", "invalid length 1, expected a tuple of size 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(patch_error(ShellConfig{}, c.patch), "invalid settings: " + c.message) << c.patch;
}

TEST(ShellConfigPatch, only_objects_are_patches) {
    // Arrays, strings, numbers, booleans and null all get the same message; only an object is read
    // as a patch.
    for (const char* patch : {"[]", "[{\"last_board\":\"b\"}]", "\"x\"", "5", "1.5", "true", "null"})
        EXPECT_EQ(patch_error(ShellConfig{}, patch), "patch must be an object") << patch;
}

TEST(ShellConfigPatch, applied_patches) {
    // Patches apply to the full record, so a key that is ignored has a non-default value that
    // would show a change.
    const auto current = full_record();
    struct Case {
        std::string patch;
        std::function<void(ShellConfig&)> change;  // applied to the current record
    };
    const auto same = [](ShellConfig&) {};
    const std::vector<Case> cases = {
        {"{}", same},
        {R"({"theme_mode":"light","not_a_field":1})", same},
        // the four keys with commands of their own are ignored, even with values that would not read
        {R"({"shortcut":"x","workspace_url":"http://evil.example","launch_at_login":false,"theme_mode":"light"})",
         same},
        {R"({"shortcut":5,"workspace_url":[],"launch_at_login":null,"theme_mode":"Dark"})", same},
        {R"({"last_board":null})", [](ShellConfig& c) { c.last_board.reset(); }},
        {R"({"last_list":null,"palette_position":null,"palette_size":null})",
         [](ShellConfig& c) {
             // null clears an optional field back to absent, here for three fields in one patch.
             c.last_list.reset();
             c.palette_position.reset();
             c.palette_size.reset();
         }},
        {R"({"close_keeps_running":true,"last_board":"b9"})",
         [](ShellConfig& c) {
             c.close_keeps_running = true;
             c.last_board = "b9";
         }},
        // lists and the map are replaced whole, never merged
        {R"({"favorite_boards":["b3"]})", [](ShellConfig& c) { c.favorite_boards = {"b3"}; }},
        {R"({"usage_counts":{"card:new":{"count":1}}})",
         [](ShellConfig& c) {
             // The new map replaces the old one whole: card:c1 and board:b2 are gone, and the
             // missing last_used reads as 0.
             c.usage_counts = {{"card:new", {1, 0}}};
         }},
        {R"({"starred_items":[],"recent_items":[{"kind":"note","id":"n1"}]})",
         [](ShellConfig& c) {
             c.starred_items.clear();
             // An empty list clears the starred items. The recent item object with only kind and
             // id gets empty strings for the other five fields.
             c.recent_items = {{"note", "n1", "", "", "", "", ""}};
         }},
        {R"({"palette_position":[5,-6],"palette_size":[700,500]})",
         [](ShellConfig& c) {
             c.palette_position = PalettePosition{5, -6};
             c.palette_size = PaletteSize{700, 500};
         }},
    };
    for (const auto& c : cases) {
        ShellConfig expected = current;
        c.change(expected);
        const auto patched = patch_shell_config(current, *json::parse(c.patch));
        ASSERT_TRUE(patched) << c.patch << ": " << patched.error();
        EXPECT_EQ(*patched, expected) << c.patch;
    }
}

TEST(ShellConfigPatch, one_bad_value_changes_nothing) {
    const auto current = full_record();
    // The first key is valid and the second is not, yet nothing is applied. The current record is
    // then compared with a fresh full_record to show the patch left its input as it was.
    const auto patched = patch_shell_config(current, *json::parse(R"({"close_keeps_running":true,"last_board":5})"));
    EXPECT_FALSE(patched);
    EXPECT_EQ(current, full_record());
}

// ---- the file ---------------------------------------------------------------------------

TEST(KnownFolders, linux_locations) {
    using Env = std::map<std::string, std::string, std::less<>>;
    struct Case {
        Env env;
        // Holds the expected config folder path, or the error text when the lookup fails.
        std::string config;  // or the error text
        std::string local;
    };
    // Absolute XDG values win over HOME, while empty or relative ones fall back to HOME. Without
    // HOME only an absolute XDG_CONFIG_HOME gives a config folder; the data folder then fails, and
    // a relative HOME fails both.
    const std::vector<Case> cases = {
        {{{"HOME", "/home/ada"}},
         "/home/ada/.config/com.kestrova.desktop",
         "/home/ada/.local/share/com.kestrova.desktop"},
        {{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/com.kestrova.desktop",
         "/data/com.kestrova.desktop"},
        // empty or relative values do not count
        {{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/data"}},
         "/home/ada/.config/com.kestrova.desktop",
         "/home/ada/.local/share/com.kestrova.desktop"},
        {{{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/com.kestrova.desktop", "unknown path"},
        {{}, "unknown path", "unknown path"},
        {{{"HOME", "relative"}}, "unknown path", "unknown path"},
    };
    for (const auto& c : cases) {
        // Looks each name up in the case's map, whose std::less<> comparator lets find take the
        // string_view directly. An unset name gives nullopt.
        const host::EnvironmentLookup env = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        // Shows either the path or the error text, so the successful and failing cases compare the
        // same way.
        auto text = [](const Result<fs::path>& r) { return r ? r->string() : r.error(); };
        EXPECT_EQ(text(host::app_config_dir(env)), c.config);
        EXPECT_EQ(text(host::app_local_data_dir(env)), c.local);
    }
}

TEST(ShellConfigFile, path_is_the_folder_and_config_json) {
    RecordingSink sink;
    ConfigStore store(folder_at("/somewhere/com.kestrova.desktop"), sink);
    // The path is the looked-up folder with config.json appended.
    EXPECT_EQ(shell_config_path(store)->string(), "/somewhere/com.kestrova.desktop/config.json");

    ConfigStore lost([] { return Result<fs::path>(make_error("unknown path")); }, sink);
    // A failed folder lookup is reported with the "config dir unavailable: " prefix by both path
    // and save, while load quietly gives defaults. Nothing is emitted.
    EXPECT_EQ(shell_config_path(lost).error(), "config dir unavailable: unknown path");
    EXPECT_EQ(save_shell_config(lost, ShellConfig{}).error(), "config dir unavailable: unknown path");
    EXPECT_EQ(load_shell_config(lost), ShellConfig{});
    EXPECT_TRUE(sink.emitted().empty());
}

TEST(ShellConfigFile, first_start_loads_defaults_and_the_first_save_creates_the_folder) {
    TempFolder temp;
    RecordingSink sink;
    const auto folder = temp.path() / "config" / "com.kestrova.desktop";
    ConfigStore store(folder_at(folder), sink);

    // Loading with no file gives defaults and creates nothing: the folder still does not exist
    // afterwards.
    EXPECT_EQ(load_shell_config(store), ShellConfig{});
    EXPECT_FALSE(fs::exists(folder));

    // The first save creates the two missing folder levels and writes the default file form.
    ASSERT_TRUE(save_shell_config(store, ShellConfig{}));
    EXPECT_EQ(read_file(folder / "config.json"), join_lines(DEFAULT_FILE_LINES));

    const auto emitted = sink.emitted();
    // That one save sends one event, to the shell view, carrying the compact form rather than the
    // file text.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].view, "shell");
    EXPECT_EQ(emitted[0].event, "desktop://config");
    EXPECT_EQ(emitted[0].payload, DEFAULT_COMPACT);
}

TEST(ShellConfigFile, saved_record_loads_back_and_no_temporary_file_stays) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    ASSERT_TRUE(save_shell_config(store, ShellConfig{}));
    ASSERT_TRUE(save_shell_config(store, full_record()));
    EXPECT_EQ(load_shell_config(store), full_record());
    EXPECT_EQ(read_file(temp.path() / "config.json"), *write_shell_config_file(full_record()));
    // The last event carries the compact form of the record just saved.
    EXPECT_EQ(sink.emitted().back().payload, *write_shell_config_json(full_record()));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename().string());
    // After two saves the folder holds only config.json, so each temporary file was renamed into
    // place.
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

TEST(ShellConfigFile, broken_files_load_as_defaults_and_stay_untouched) {
    // A missing brace, a BOM, wrong theme case, Latin-1 bytes, a duplicate key, a fractional
    // integer, a trailing comma and a cut-off text are each refused. So is nesting far past the
    // 512-level limit.
    const std::vector<std::string> contents = {
        "",
        "\xEF\xBB\xBF{\"shortcut\":\"ctrl+k\"}",
        R"({"workspace_url":"https://tasks.example.com","shortcut":"ctrl+k","theme_mode":"Dark"})",
        "{\"workspace_url\":\"https://tasks.example.com\",\"shortcut\":\"ctrl+\xE9\"}",  // Latin-1, not UTF-8
        R"({"workspace_url":"https://tasks.example.com","shortcut":"a","shortcut":"b"})",
        R"({"workspace_url":"https://tasks.example.com","palette_position":[10.0,0]})",
        R"({"workspace_url":"https://tasks.example.com",})",
        R"({"workspace_url":"https://tasks.example.com")",  // cut short
        // 120 KB of nesting in an unknown member, then a known one
        R"({"x":)" + std::string(60000, '[') + std::string(60000, ']') + R"(,"shortcut":"k"})",
    };
    for (const auto& content : contents) {
        // Each content gets a fresh folder and sink, so one case's file cannot leak into the next.
        TempFolder temp;
        RecordingSink sink;
        ConfigStore store(folder_at(temp.path()), sink);
        write_file(temp.path() / "config.json", content);
        EXPECT_EQ(load_shell_config(store), ShellConfig{}) << content.substr(0, 80);
        // The refused file is left byte for byte as it was.
        EXPECT_EQ(read_file(temp.path() / "config.json"), content);
    }
}

TEST(ShellConfigFile, unreadable_file_loads_as_defaults) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    // A folder where the file should be cannot be read as a file, and loading still gives
    // defaults.
    fs::create_directory(temp.path() / "config.json");
    EXPECT_EQ(load_shell_config(store), ShellConfig{});
}

// Loads in a child process that an alarm ends after a few seconds and whose memory is capped,
// so a read that blocks or never ends fails this test instead of hanging or exhausting it.
// Returns "defaults", "other record", "an exception", or the signal that ended the child.
std::string bounded_load(const fs::path& folder) {
    const pid_t child = ::fork();
    // The child runs the load under a 5-second alarm and a 512 MiB address-space cap (512 << 20
    // bytes). A blocking read then ends by SIGALRM, and an endless one fails its allocation.
    if (child == 0) {
        ::alarm(5);
        const rlimit memory{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &memory);
        // The code stays 2 when the load throws, including a failed allocation under the cap.
        int code = 2;
        try {
            RecordingSink sink;
            ConfigStore store(folder_at(folder), sink);
            code = load_shell_config(store) == ShellConfig{} ? 0 : 1;
        } catch (...) {
        }
        ::_exit(code);  // never back into the test runner
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Maps the child's exit code back to the strings the tests compare.
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        return code == 0 ? "defaults" : code == 1 ? "other record" : "an exception";
    }
    // "lost" covers a child that neither exited nor was ended by a signal.
    return WIFSIGNALED(status) ? std::string("killed by signal ") + std::to_string(WTERMSIG(status)) : "lost";
}

TEST(ShellConfigFile, only_a_regular_file_is_read_after_following_links) {
    {
        TempFolder temp;
        // Opening a FIFO for reading would block without a writer, so the load must check the file
        // type first and give defaults.
        ASSERT_EQ(::mkfifo((temp.path() / "config.json").c_str(), 0600), 0);
        EXPECT_EQ(bounded_load(temp.path()), "defaults") << "a FIFO";
        // The FIFO is left in place, not replaced by a file.
        EXPECT_EQ(fs::status(temp.path() / "config.json").type(), fs::file_type::fifo);
    }
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        TempFolder temp;
        // Devices reached through a link never end and are not regular files. The load must refuse
        // them after following the link, and must leave the link as it is.
        fs::create_symlink(device, temp.path() / "config.json");
        EXPECT_EQ(bounded_load(temp.path()), "defaults") << device;
        EXPECT_EQ(fs::read_symlink(temp.path() / "config.json"), device);
    }
    {
        TempFolder temp;
        fs::create_directory(temp.path() / "real");
        write_file(temp.path() / "real" / "settings.json", R"({"shortcut":"ctrl+k"})");
        // The relative link target resolves against the link's own folder. A link that ends at a
        // regular file is read normally.
        fs::create_symlink("real/settings.json", temp.path() / "config.json");
        RecordingSink sink;
        ConfigStore store(folder_at(temp.path()), sink);
        EXPECT_EQ(load_shell_config(store).shortcut, "ctrl+k") << "a link to a regular file";
    }
}

// A save killed part way leaves its temporary file beside config.json; the next start removes
// it, and nothing else.
TEST(ShellConfigFile, stale_temporary_files_of_our_own_pattern_are_removed_and_nothing_else) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    // The stale names are ".config.json.", then 1 to 16 lowercase hex digits, then ".tmp".
    const std::vector<std::string> stale = {".config.json.0.tmp", ".config.json.deadbeef.tmp",
                                            ".config.json.0123456789abcdef.tmp"};
    // Each kept name breaks the pattern in one way: no digits, non-hex or uppercase digits, an
    // extra suffix, no leading dot, another base name, or 17 digits.
    const std::vector<std::string> kept = {
        "config.json",
        ".config.json.tmp",
        ".config.json.xyz.tmp",
        ".config.json.ABC.tmp",
        ".config.json.abc.tmp.old",
        "config.json.abc.tmp",
        ".other.json.abc.tmp",
        ".config.json.0123456789abcdef0.tmp",
        "notes.txt",
    };
    // Every file holds "{", which does not read, so config.json surviving unchanged is shown by
    // its bytes.
    for (const auto& name : stale) write_file(temp.path() / name, "{");
    for (const auto& name : kept) write_file(temp.path() / name, "{");
    // A folder and a link with matching names are left alone; the sweep removes only regular
    // files.
    fs::create_directory(temp.path() / ".config.json.abcd.tmp");
    fs::create_symlink("notes.txt", temp.path() / ".config.json.dcba.tmp");

    remove_stale_config_temporaries(store);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(temp.path() / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(temp.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(temp.path() / ".config.json.abcd.tmp"));
    EXPECT_TRUE(fs::is_symlink(temp.path() / ".config.json.dcba.tmp"));
    EXPECT_EQ(read_file(temp.path() / "config.json"), "{");
}

// A save of this process holds the save lock from making its temporary file until the file is
// renamed or removed: the sweep waits for it rather than taking the file from under it.
TEST(ShellConfigFile, removing_stale_temporary_files_waits_for_a_save_under_way) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    const auto in_flight = temp.path() / ".config.json.5a5e.tmp";
    std::thread sweep;
    {
        // The test holds the store's save mutex the way a save would, creates the temporary file,
        // and then starts the sweep. The sweep must wait for the mutex.
        std::lock_guard save(store.save_mutex());
        write_file(in_flight, "{");
        sweep = std::thread([&] { remove_stale_config_temporaries(store); });
        // The 100 ms wait gives a sweep that ignored the lock time to remove the file before the
        // check.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(fs::exists(in_flight)) << "removed while its save was under way";
        std::error_code renamed;
        // Finishes the save the way a real one does, by renaming the temporary file over
        // config.json. A failure is left in the error code.
        fs::rename(in_flight, temp.path() / "config.json", renamed);
    }
    // The join comes only after the lock scope ends; the sweep waits for that mutex, so joining
    // inside it would never return.
    sweep.join();
    EXPECT_TRUE(fs::exists(temp.path() / "config.json"));
}

// Another copy of the program saving into the same folder owns the temporary file it is
// writing; a save here leaves it alone, or that copy's rename would fail.
TEST(ShellConfigFile, a_save_leaves_temporary_files_it_did_not_make_alone) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    // The name matches the stale pattern but this store did not create the file; a save must not
    // sweep it away.
    const auto others = temp.path() / ".config.json.0ddc0b1e.tmp";
    write_file(others, "{");
    ASSERT_TRUE(save_shell_config(store, ShellConfig{}));
    EXPECT_TRUE(fs::exists(others));
    EXPECT_EQ(load_shell_config(store), ShellConfig{});
}

TEST(ShellConfigFile, unknown_members_are_dropped_by_the_next_save) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    // The file carries an unknown legacy member, which loading skips.
    write_file(temp.path() / "config.json", R"({"shortcut":"ctrl+k","legacy":{"a":[1,2]}})");
    auto config = load_shell_config(store);
    EXPECT_EQ(config.shortcut, "ctrl+k");
    ASSERT_TRUE(save_shell_config(store, config));
    // The rewritten file is exactly the writer's output for the loaded record, so the unknown
    // member is gone.
    EXPECT_EQ(read_file(temp.path() / "config.json"), *write_shell_config_file(config));
}

TEST(ShellConfigFile, cleared_field_is_written_as_null) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    const auto patched = patch_shell_config(full_record(), *json::parse(R"({"last_board":null})"));
    ASSERT_TRUE(patched);
    ASSERT_TRUE(save_shell_config(store, *patched));
    // The cleared last_board is written as a null line in the file, not left out.
    EXPECT_NE(read_file(temp.path() / "config.json").find("\n  \"last_board\": null,\n"), std::string::npos);
}

TEST(ShellConfigFile, folder_that_cannot_be_created) {
    TempFolder temp;
    RecordingSink sink;
    // A regular file sits where the first folder level should go, so creating the folder fails
    // with ENOTDIR. That OS error is reported with its number, and no event is sent.
    write_file(temp.path() / "blocker", "a file where a folder should be");
    ConfigStore store(folder_at(temp.path() / "blocker" / "com.kestrova.desktop"), sink);
    EXPECT_EQ(save_shell_config(store, ShellConfig{}).error(),
              "could not create config dir: Not a directory (os error 20)");
    EXPECT_TRUE(sink.emitted().empty());
}

TEST(ShellConfigFile, event_failure_does_not_fail_the_save) {
    TempFolder temp;
    ThrowingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    // The throwing sink fails the event, yet the save reports success and the record loads back.
    EXPECT_TRUE(save_shell_config(store, full_record()));
    EXPECT_EQ(load_shell_config(store), full_record());
}

TEST(ShellConfigFile, replacing_keeps_the_file_permissions) {
    TempFolder temp;
    RecordingSink sink;
    ConfigStore store(folder_at(temp.path()), sink);
    ASSERT_TRUE(save_shell_config(store, ShellConfig{}));
    // The file is narrowed to owner read and write after the first save. The second save must
    // carry that mode over to the file that replaces it.
    fs::permissions(temp.path() / "config.json", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(save_shell_config(store, full_record()));
    EXPECT_EQ(fs::status(temp.path() / "config.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ShellConfigFile, read_only_file_is_not_replaced) {
    TempFolder temp;
    const auto file = temp.path() / "config.json";
    // The file is made read-only. File modes do not hold back root, so the save runs through
    // testing::run_unprivileged.
    write_file(file, R"({"shortcut":"ctrl+k"})");
    ::chmod(file.c_str(), 0444);

    const auto outcome = testing::run_unprivileged(temp.path(), [&] {
        RecordingSink sink;
        ConfigStore store(folder_at(temp.path()), sink);
        const auto saved = save_shell_config(store, full_record());
        return (saved ? std::string("saved") : saved.error()) + "|events=" + std::to_string(sink.emitted().size());
    });
    // The save fails with EACCES and sends no event, although renaming over the file would be
    // possible in the writable folder.
    EXPECT_EQ(outcome, "could not write config: Permission denied (os error 13)|events=0");
    // The read-only file still holds its original text.
    EXPECT_EQ(read_file(file), R"({"shortcut":"ctrl+k"})");
}

}  // namespace
}  // namespace kestrova
