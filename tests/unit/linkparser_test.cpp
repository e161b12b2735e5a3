/*
 * Checks the deep-link parser against a single table of rows. Each row pairs a link text with
 * either the record it must yield or the exact display text of the error it must fail with. LINKS
 * holds the rows, and LinkTable is instantiated once per row, with each test named after the row's
 * claim. The one test body calls parse_deep_link_with_allowlist when a row carries an allowlist
 * and parse_deep_link otherwise, then compares either the whole record or link_error_message of
 * the failure. describe renders records for assertion messages, and PrintTo keeps gtest's
 * parameter display short for rows whose links run to several kilobytes.
 */
#include <gtest/gtest.h>

#include "tests/unit/printable.h"

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "linkparser/deep_link.h"

namespace kestrova::link {
namespace {

// Concatenates text the given number of times, so zero times gives an empty string. The table
// builds its boundary inputs with it: repeat("%C3%A9", 150) is 900 characters of escapes in the
// link that decode to 300 bytes of title.
std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    // Pieces are appended whole, so byte counts add up exactly. A two-byte piece repeated 4084
    // times yields 8168 bytes, which is what the multibyte length rows rely on to land on 8192.
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Renders an optional field for describe. A present value is shown in double quotes and an absent
// one as the bare word absent, so a field that is present but empty prints as "" and stays
// distinguishable from one that was never set.
std::string quoted(const std::optional<std::string>& text) { return text ? '"' + *text + '"' : "absent"; }

// Builds a one-line text form of a DeepLink for assertion messages only. It never decides pass or
// fail; that decision rests on DeepLink equality in the test body.
std::string describe(const DeepLink& link) {
    std::ostringstream out;
    // get_if yields null when the variant holds a different alternative, so the chain tests for
    // the open record first, then capture, and treats anything else as the coding-tools record.
    if (const auto* open = std::get_if<OpenLink>(&link)) {
        // The tool is printed as its underlying integer because this file has no name mapping for
        // CodingTool. repo is streamed straight inside quotes, so it is a plain string, while
        // branch, sha and prompt_id go through quoted and can print as absent.
        out << "Open{tool " << static_cast<int>(open->tool) << ", repo \"" << open->repo << "\", branch "
            << quoted(open->branch) << ", sha " << quoted(open->sha) << ", prompt_id " << quoted(open->prompt_id)
            << "}";
    } else if (const auto* capture = std::get_if<CaptureLink>(&link)) {
        // All four capture fields go through quoted, so an EMPTY_CAPTURE result prints every field
        // as absent, and a stray empty title shows up as "".
        out << "Capture{title " << quoted(capture->title) << ", description " << quoted(capture->description)
            << ", board " << quoted(capture->board) << ", url " << quoted(capture->url) << "}";
    } else {
        // Reached for any alternative other than the two above. The only other record the table
        // expects is CodingToolsLink, which has no fields to print.
        out << "CodingTools";
    }
    return out.str();
}

// What a row expects: a record, or the error's display text.
using Expected = std::variant<DeepLink, std::string>;

// Wraps a CaptureLink as an expected record, so rows can write capture({.title = "a"}). Designated
// initializers must name members in declaration order, which is why the every-field row lists
// title, description, board, url in that order.
Expected capture(CaptureLink link) { return DeepLink{std::move(link)}; }
// Same for OpenLink. Its every-field row names tool, repo, branch, sha, prompt_id in that order,
// even though the link itself lists them in reverse, since query order must not matter.
Expected open(OpenLink link) { return DeepLink{std::move(link)}; }
// Marks the row as an expected failure. The text is compared verbatim with link_error_message,
// spacing included: "tool=+zed" decodes to " zed", so the expected message has two spaces after
// the colon.
Expected fails(std::string text) { return text; }
const Expected CODING_TOOLS = DeepLink{CodingToolsLink{}};
// A default-constructed capture record. It is expected whenever a capture link carries no
// parameters, only empty pieces such as "?&&", or only parts the table expects to go unexamined,
// like user, password, port and fragment.
const Expected EMPTY_CAPTURE = DeepLink{CaptureLink{}};

// One table row: the link text fed to the parser, what must come out, and optionally an allowlist
// that switches which parser entry point is called.
struct LinkCase {
    // Also becomes the gtest test name through the instantiation's name generator, so every claim
    // must be unique and use only letters, digits and underscores.
    std::string claim;  // test name
    // Passed to the parser byte for byte. Rows rely on it holding raw non-ASCII bytes and
    // unescaped characters such as ; | $ and ', so it is never escaped here.
    std::string link;
    Expected expected;
    // An empty vector is not the same as absent. It selects the allowlist call with nothing
    // allowed, so even the valid OPEN link fails with "tool is not allowlisted: zed".
    std::optional<std::vector<CodingTool>> allowed = std::nullopt;  // parse_deep_link when absent
};

// gtest finds this through argument-dependent lookup in this namespace and uses it when printing a
// row's parameter. Only the first 200 bytes of the link are handed to printable, so rows over 8192
// bytes do not flood the test log.
void PrintTo(const LinkCase& row, std::ostream* out) { *out << kestrova::test_log::printable(row.link.substr(0, 200)); }

// Shared text for every target failure. An extra path segment, a missing or empty host, a host in
// different case or with percent escapes, and an unknown host all map to this one message.
const std::string UNSUPPORTED = "URL must target kestrova://open or kestrova://capture";
// A web repo with a non-root path. The table expects it to pass repo validation and be kept
// unchanged in the record.
const std::string REPO = "https://example.com/team/repo";
// The minimal valid open link. Branch, sha, prompt_id and unknown-name rows append "&name=value"
// to it, so any failure in those rows can only come from the appended parameter.
const std::string OPEN = "kestrova://open?tool=zed&repo=" + REPO;

// Builds the expected Zed record for a repo, with branch, sha and prompt_id left at their
// defaults. This matches open links that carry only tool and repo.
OpenLink zed_on(std::string repo) { return OpenLink{.tool = CodingTool::Zed, .repo = std::move(repo)}; }

const std::vector<LinkCase> LINKS = {
    // Length: bytes, not characters, and checked before anything else.
    {"exactly_8192_bytes_is_parsed", "kestrova://coding-tools?" + repeat("a", 8192 - 24), CODING_TOOLS},
    {"bytes_8193_is_too_long", "kestrova://coding-tools?" + repeat("a", 8193 - 24), fails("open URL is too long")},
    {"multibyte_8192_bytes_is_parsed", "kestrova://coding-tools?" + repeat("\xC3\xA9", 4084), CODING_TOOLS},
    {"multibyte_8193_bytes_is_too_long_with_fewer_characters",
     "kestrova://coding-tools?" + repeat("\xC3\xA9", 4084) + "a", fails("open URL is too long")},
    {"too_long_wins_over_garbage", repeat(" ", 8193), fails("open URL is too long")},
    {"blanks_within_the_limit_are_dropped", "kestrova://capture" + repeat(" ", 8192 - 18), EMPTY_CAPTURE},
    {"too_long_counts_blanks_the_url_rules_drop", "kestrova://capture" + repeat(" ", 8193 - 18),
     fails("open URL is too long")},
    {"capture_over_the_limit_still_reads_open", "kestrova://capture?title=" + repeat("a", 8200),
     fails("open URL is too long")},

    // URL syntax and scheme.
    {"empty_text_is_invalid", "", fails("open URL is invalid")},
    {"plain_words_are_invalid", "not a link", fails("open URL is invalid")},
    {"bad_port_is_invalid", "kestrova://capture:99999", fails("open URL is invalid")},
    {"other_scheme_is_wrong", "other://capture", fails("open URL must use the kestrova scheme")},
    {"longer_scheme_is_wrong", "kestrovax://capture", fails("open URL must use the kestrova scheme")},
    {"web_scheme_is_wrong", "https://capture/", fails("open URL must use the kestrova scheme")},
    {"scheme_is_lower_cased", "KESTROVA://capture", EMPTY_CAPTURE},
    {"surrounding_blanks_are_dropped", " \t kestrova://capture \n", EMPTY_CAPTURE},

    // Target: path, host, then the host's exact text.
    {"trailing_slash_is_allowed", "kestrova://capture/", EMPTY_CAPTURE},
    {"path_segment_is_unsupported", "kestrova://capture/x", fails(UNSUPPORTED)},
    {"double_slash_path_is_unsupported", "kestrova://capture//", fails(UNSUPPORTED)},
    {"no_host_is_unsupported", "kestrova:capture", fails(UNSUPPORTED)},
    {"rooted_path_without_host_is_unsupported", "kestrova:/capture", fails(UNSUPPORTED)},
    {"empty_host_is_unsupported", "kestrova:///capture", fails(UNSUPPORTED)},
    {"host_keeps_its_case", "kestrova://Capture", fails(UNSUPPORTED)},
    {"host_is_not_percent_decoded", "kestrova://cap%74ure", fails(UNSUPPORTED)},
    {"unknown_host_is_unsupported", "kestrova://settings", fails(UNSUPPORTED)},
    {"path_is_checked_before_parameters", "kestrova://open/x?tool=Zed", fails(UNSUPPORTED)},
    {"user_port_and_fragment_are_not_examined", "kestrova://me:pw@capture:99/#frag", EMPTY_CAPTURE},

    // Coding tools: the query is never read.
    {"coding_tools_ignores_its_query", "kestrova://coding-tools?anything=1&anything=&x", CODING_TOOLS},
    {"coding_tools_with_slash", "kestrova://coding-tools/", CODING_TOOLS},
    {"coding_tools_with_path_is_unsupported", "kestrova://coding-tools/x", fails(UNSUPPORTED)},

    // Parameter collection: decoding, then per pair in query order unknown, empty, duplicate.
    {"capture_without_query_is_empty", "kestrova://capture", EMPTY_CAPTURE},
    {"empty_pieces_are_skipped", "kestrova://capture?&&", EMPTY_CAPTURE},
    {"name_without_value_is_empty", "kestrova://capture?title", fails("empty parameter: title")},
    {"name_with_equals_only_is_empty", "kestrova://capture?title=", fails("empty parameter: title")},
    {"second_value_is_duplicate", "kestrova://capture?title=a&title=b", fails("duplicate parameter: title")},
    {"names_are_case_sensitive", "kestrova://capture?Title=a", fails("unknown parameter: Title")},
    {"names_and_values_are_decoded", "kestrova://capture?ti%74le=a+b", capture({.title = "a b"})},
    {"unknown_before_duplicate_is_reported_first", "kestrova://capture?x=1&title=a&title=b",
     fails("unknown parameter: x")},
    {"duplicate_before_unknown_is_reported_first", "kestrova://capture?title=a&title=b&x=1",
     fails("duplicate parameter: title")},
    {"empty_repeat_reads_as_empty_not_duplicate", "kestrova://capture?title=a&title=", fails("empty parameter: title")},
    {"unknown_is_checked_before_empty", "kestrova://capture?x=", fails("unknown parameter: x")},
    {"empty_name_is_unknown", "kestrova://capture?=a", fails("unknown parameter: ")},
    {"bad_escape_stays_as_written", "kestrova://capture?%zz=1", fails("unknown parameter: %zz")},
    {"bad_utf8_name_is_replaced", "kestrova://capture?%FFx=1", fails("unknown parameter: \xEF\xBF\xBDx")},
    {"braces_in_a_name_are_shown_as_given", "kestrova://capture?%7B%7D=1", fails("unknown parameter: {}")},
    {"open_names_are_unknown_to_capture", "kestrova://capture?tool=zed", fails("unknown parameter: tool")},
    {"capture_names_are_unknown_to_open", OPEN + "&title=a", fails("unknown parameter: title")},
    {"collection_runs_before_field_rules", "kestrova://capture?title=%07&x=1", fails("unknown parameter: x")},

    // Title: 1 to 300 bytes after trimming, no control character.
    {"blank_title_passes_collection_then_fails", "kestrova://capture?title=%20", fails("title parameter is invalid")},
    {"title_is_trimmed", "kestrova://capture?title=++a+b%09", capture({.title = "a b"})},
    {"title_trims_unicode_white_space", "kestrova://capture?title=%E3%80%80a%C2%A0%E2%80%AF", capture({.title = "a"})},
    {"zero_width_space_is_not_white_space", "kestrova://capture?title=%E2%80%8Ba",
     capture({.title = "\u200B"
                       "a"})},
    {"title_of_300_bytes_passes", "kestrova://capture?title=" + repeat("%C3%A9", 150),
     capture({.title = repeat("\xC3\xA9", 150)})},
    {"title_of_301_bytes_fails", "kestrova://capture?title=" + repeat("%C3%A9", 150) + "a",
     fails("title parameter is invalid")},
    {"title_limit_applies_after_trimming", "kestrova://capture?title=+" + repeat("a", 300) + "+",
     capture({.title = repeat("a", 300)})},
    {"title_with_bell_fails", "kestrova://capture?title=a%07b", fails("title parameter is invalid")},
    {"title_with_tab_inside_fails", "kestrova://capture?title=a%09b", fails("title parameter is invalid")},
    {"title_with_delete_fails", "kestrova://capture?title=a%7Fb", fails("title parameter is invalid")},
    {"title_with_c1_control_fails", "kestrova://capture?title=a%C2%9Fb", fails("title parameter is invalid")},
    {"next_line_trims_at_the_ends", "kestrova://capture?title=%C2%85a%C2%85", capture({.title = "a"})},
    {"next_line_inside_is_a_control", "kestrova://capture?title=a%C2%85b", fails("title parameter is invalid")},
    {"bad_utf8_value_is_replaced", "kestrova://capture?title=%FF", capture({.title = "\xEF\xBF\xBD"})},
    {"encoded_surrogate_becomes_three_replacements", "kestrova://capture?title=%ED%A0%80",
     capture({.title = repeat("\xEF\xBF\xBD", 3)})},
    {"truncated_sequence_becomes_one_replacement", "kestrova://capture?title=a%F0%9F%98",
     capture({.title = "a\xEF\xBF\xBD"})},
    {"overlong_slash_becomes_two_replacements", "kestrova://capture?title=%C0%AF",
     capture({.title = repeat("\xEF\xBF\xBD", 2)})},
    {"four_byte_characters_count_as_four_bytes", "kestrova://capture?title=" + repeat("%F0%9F%98%80", 75) + "a",
     fails("title parameter is invalid")},
    {"raw_non_ascii_is_kept", "kestrova://capture?title=caf\xC3\xA9", capture({.title = "caf\xC3\xA9"})},

    // Description: 1 to 4000 bytes after trimming; tab, line feed and carriage return allowed.
    {"description_keeps_line_breaks_and_tabs", "kestrova://capture?description=a%0Ab%09c%0D%0Ad",
     capture({.description = "a\nb\tc\r\nd"})},
    {"description_with_bell_fails", "kestrova://capture?description=a%07", fails("description parameter is invalid")},
    {"description_with_c1_control_fails", "kestrova://capture?description=a%C2%80b",
     fails("description parameter is invalid")},
    {"description_of_4000_bytes_passes", "kestrova://capture?description=" + repeat("a", 4000),
     capture({.description = repeat("a", 4000)})},
    {"description_of_4001_bytes_fails", "kestrova://capture?description=" + repeat("a", 4001),
     fails("description parameter is invalid")},
    {"description_limit_applies_after_trimming", "kestrova://capture?description=%0A" + repeat("a", 4000) + "%0A",
     capture({.description = repeat("a", 4000)})},
    {"blank_description_fails", "kestrova://capture?description=%0A%0A", fails("description parameter is invalid")},

    // Board: 1 to 40 bytes of ASCII letters, digits, "_" and "-".
    {"board_with_underscore_and_dash_passes", "kestrova://capture?board=my_board-1", capture({.board = "my_board-1"})},
    {"board_with_space_fails", "kestrova://capture?board=my+board", fails("board parameter is invalid")},
    {"board_with_dot_fails", "kestrova://capture?board=my.board", fails("board parameter is invalid")},
    {"board_with_non_ascii_letter_fails", "kestrova://capture?board=caf%C3%A9", fails("board parameter is invalid")},
    {"board_is_trimmed", "kestrova://capture?board=+abc+", capture({.board = "abc"})},
    {"board_of_40_bytes_passes", "kestrova://capture?board=" + repeat("b", 40), capture({.board = repeat("b", 40)})},
    {"board_of_41_bytes_fails", "kestrova://capture?board=" + repeat("b", 41), fails("board parameter is invalid")},

    // Capture url: http or https with a host and no credentials, kept as typed.
    {"https_url_is_kept_as_typed", "kestrova://capture?url=HTTPS://Example.COM:8443/A%3Fb%3D1%26c%3D2%23top",
     capture({.url = "HTTPS://Example.COM:8443/A?b=1&c=2#top"})},
    {"url_is_trimmed", "kestrova://capture?url=+http://example.com/+", capture({.url = "http://example.com/"})},
    {"ftp_url_fails", "kestrova://capture?url=ftp://example.com/", fails("url parameter is invalid")},
    {"url_with_user_name_fails", "kestrova://capture?url=https://me@example.com/", fails("url parameter is invalid")},
    {"url_with_password_only_fails", "kestrova://capture?url=https://:pw@example.com/",
     fails("url parameter is invalid")},
    {"url_with_inner_space_fails", "kestrova://capture?url=https://example.com/a+b", fails("url parameter is invalid")},
    {"url_with_inner_no_break_space_fails", "kestrova://capture?url=https://example.com/a%C2%A0b",
     fails("url parameter is invalid")},
    {"url_with_line_feed_fails", "kestrova://capture?url=https://example.com/a%0Ab", fails("url parameter is invalid")},
    {"url_that_does_not_parse_fails", "kestrova://capture?url=https://", fails("url parameter is invalid")},
    {"relative_url_fails", "kestrova://capture?url=/board/abc", fails("url parameter is invalid")},
    {"mailto_url_fails", "kestrova://capture?url=mailto:me@example.com", fails("url parameter is invalid")},
    {"url_of_2048_bytes_passes", "kestrova://capture?url=https://example.com/" + repeat("u", 2028),
     capture({.url = "https://example.com/" + repeat("u", 2028)})},
    {"url_of_2049_bytes_fails", "kestrova://capture?url=https://example.com/" + repeat("u", 2029),
     fails("url parameter is invalid")},

    // Capture: all fields, and field order decides among several bad ones.
    {"capture_with_every_field", "kestrova://capture?url=https://example.com/&board=inbox&description=d&title=t",
     capture({.title = "t", .description = "d", .board = "inbox", .url = "https://example.com/"})},
    {"title_is_checked_before_board", "kestrova://capture?board=a.b&title=%07", fails("title parameter is invalid")},
    {"description_is_checked_before_url", "kestrova://capture?url=ftp://x&description=%07",
     fails("description parameter is invalid")},
    {"board_is_checked_before_url", "kestrova://capture?url=ftp://x&board=a.b", fails("board parameter is invalid")},

    // Open: tool before repo, recognised before allowed.
    {"open_without_query_misses_tool", "kestrova://open", fails("missing required parameter: tool")},
    {"open_without_repo_misses_repo", "kestrova://open?tool=zed", fails("missing required parameter: repo")},
    {"tool_is_case_sensitive", "kestrova://open?tool=Zed&repo=x", fails("tool is not recognized: Zed")},
    {"tool_is_recognised_before_repo_is_missing", "kestrova://open?tool=Zed", fails("tool is not recognized: Zed")},
    {"tool_is_not_trimmed", "kestrova://open?tool=+zed&repo=" + REPO, fails("tool is not recognized:  zed")},
    {"empty_tool_is_empty", "kestrova://open?tool=&repo=x", fails("empty parameter: tool")},
    {"missing_tool_before_bad_repo", "kestrova://open?repo=%3B", fails("missing required parameter: tool")},
    {"codex_cli_is_a_tool", "kestrova://open?tool=codex_cli&repo=" + REPO,
     open({.tool = CodingTool::CodexCli, .repo = REPO})},
    {"claude_code_is_a_tool", "kestrova://open?tool=claude_code&repo=" + REPO,
     open({.tool = CodingTool::ClaudeCode, .repo = REPO})},
    {"cursor_is_a_tool", "kestrova://open?tool=cursor&repo=" + REPO, open({.tool = CodingTool::Cursor, .repo = REPO})},
    {"vscode_is_a_tool", "kestrova://open?tool=vscode&repo=" + REPO, open({.tool = CodingTool::Vscode, .repo = REPO})},
    {"zed_is_a_tool", OPEN, open(zed_on(REPO))},
    {"open_with_every_field",
     "kestrova://open?prompt_id=run_42-a&sha=ABCDEF1&branch=feature/login&repo=git@10.0.0.7:team/repo.git&tool=cursor",
     open({.tool = CodingTool::Cursor,
           .repo = "git@10.0.0.7:team/repo.git",
           .branch = "feature/login",
           .sha = "abcdef1",
           .prompt_id = "run_42-a"})},

    // Allowlist.
    {"tool_outside_allowlist_fails_before_repo", "kestrova://open?tool=cursor&repo=x",
     fails("tool is not allowlisted: cursor"), std::vector{CodingTool::Zed}},
    {"allowed_tool_goes_on_to_repo", "kestrova://open?tool=zed&repo=x", fails("repo parameter is invalid"),
     std::vector{CodingTool::Zed}},
    {"unrecognised_beats_not_allowlisted", "kestrova://open?tool=Cursor&repo=x",
     fails("tool is not recognized: Cursor"), std::vector{CodingTool::Zed}},
    {"empty_allowlist_allows_nothing", OPEN, fails("tool is not allowlisted: zed"), std::vector<CodingTool>{}},
    {"allowlist_does_not_touch_capture", "kestrova://capture?title=a", capture({.title = "a"}),
     std::vector<CodingTool>{}},

    // Repo, web form.
    {"http_repo_passes", "kestrova://open?tool=zed&repo=http://example.com/team/repo",
     open(zed_on("http://example.com/team/repo"))},
    {"repo_port_is_not_examined", "kestrova://open?tool=zed&repo=https://example.com:8443/r",
     open(zed_on("https://example.com:8443/r"))},
    {"repo_is_trimmed", "kestrova://open?tool=zed&repo=+" + REPO + "%0A", open(zed_on(REPO))},
    {"repo_with_root_path_fails", "kestrova://open?tool=zed&repo=https://example.com/",
     fails("repo parameter is invalid")},
    {"repo_without_path_fails", "kestrova://open?tool=zed&repo=https://example.com",
     fails("repo parameter is invalid")},
    {"repo_with_only_slashes_fails", "kestrova://open?tool=zed&repo=https://example.com///",
     fails("repo parameter is invalid")},
    {"repo_with_query_fails", "kestrova://open?tool=zed&repo=" + REPO + "%3Fx%3D1", fails("repo parameter is invalid")},
    {"repo_with_empty_query_fails", "kestrova://open?tool=zed&repo=" + REPO + "%3F",
     fails("repo parameter is invalid")},
    {"repo_with_fragment_fails", "kestrova://open?tool=zed&repo=" + REPO + "%23x", fails("repo parameter is invalid")},
    {"repo_with_user_name_fails", "kestrova://open?tool=zed&repo=https://me%40example.com/r",
     fails("repo parameter is invalid")},
    {"repo_with_bad_port_fails", "kestrova://open?tool=zed&repo=https://example.com:99999/r",
     fails("repo parameter is invalid")},
    {"upper_case_web_prefix_fails", "kestrova://open?tool=zed&repo=HTTPS://example.com/team/repo",
     fails("repo parameter is invalid")},
    {"other_url_scheme_fails", "kestrova://open?tool=zed&repo=ftp://example.com/team/repo",
     fails("repo parameter is invalid")},
    {"repo_of_2048_bytes_passes", "kestrova://open?tool=zed&repo=https://example.com/" + repeat("r", 2028),
     open(zed_on("https://example.com/" + repeat("r", 2028)))},
    {"repo_of_2049_bytes_fails", "kestrova://open?tool=zed&repo=https://example.com/" + repeat("r", 2029),
     fails("repo parameter is invalid")},

    // Repo, characters a shell would act on, controls and white space.
    {"repo_with_semicolon_fails", "kestrova://open?tool=zed&repo=" + REPO + ";ls", fails("repo parameter is invalid")},
    {"repo_with_bar_fails", "kestrova://open?tool=zed&repo=" + REPO + "|ls", fails("repo parameter is invalid")},
    {"repo_with_ampersand_fails", "kestrova://open?tool=zed&repo=" + REPO + "%26ls",
     fails("repo parameter is invalid")},
    {"repo_with_dollar_fails", "kestrova://open?tool=zed&repo=" + REPO + "$x", fails("repo parameter is invalid")},
    {"repo_with_backtick_fails", "kestrova://open?tool=zed&repo=" + REPO + "%60x%60",
     fails("repo parameter is invalid")},
    {"repo_with_quote_fails", "kestrova://open?tool=zed&repo=" + REPO + "%22", fails("repo parameter is invalid")},
    {"repo_with_apostrophe_fails", "kestrova://open?tool=zed&repo=" + REPO + "'", fails("repo parameter is invalid")},
    {"repo_with_angle_bracket_fails", "kestrova://open?tool=zed&repo=" + REPO + "%3Ex",
     fails("repo parameter is invalid")},
    {"repo_with_inner_space_fails", "kestrova://open?tool=zed&repo=" + REPO + "+x", fails("repo parameter is invalid")},
    {"repo_with_ideographic_space_fails", "kestrova://open?tool=zed&repo=" + REPO + "%E3%80%80x",
     fails("repo parameter is invalid")},
    {"repo_with_control_fails", "kestrova://open?tool=zed&repo=" + REPO + "%7Fx", fails("repo parameter is invalid")},
    {"blank_repo_fails", "kestrova://open?tool=zed&repo=+", fails("repo parameter is invalid")},

    // Repo, ssh form.
    {"ssh_repo_with_user_passes", "kestrova://open?tool=zed&repo=ssh://git@10.0.0.7/team/repo",
     open(zed_on("ssh://git@10.0.0.7/team/repo"))},
    {"ssh_repo_with_password_fails", "kestrova://open?tool=zed&repo=ssh://git:pw@10.0.0.7/team/repo",
     fails("repo parameter is invalid")},
    {"ssh_repo_without_path_fails", "kestrova://open?tool=zed&repo=ssh://git@10.0.0.7/",
     fails("repo parameter is invalid")},
    {"ssh_repo_without_host_fails", "kestrova://open?tool=zed&repo=ssh:///team/repo",
     fails("repo parameter is invalid")},
    {"ssh_repo_with_fragment_fails", "kestrova://open?tool=zed&repo=ssh://git@10.0.0.7/r%23x",
     fails("repo parameter is invalid")},

    // Repo, user@host:path form.
    {"scp_repo_passes", "kestrova://open?tool=zed&repo=git@10.0.0.7:team/repo.git",
     open(zed_on("git@10.0.0.7:team/repo.git"))},
    {"scp_path_allows_tilde_dot_underscore_dash", "kestrova://open?tool=zed&repo=a.b_c-d@host.example:~u/r_1.x-y",
     open(zed_on("a.b_c-d@host.example:~u/r_1.x-y"))},
    {"scp_host_needs_a_dot", "kestrova://open?tool=zed&repo=git@localhost:repo", fails("repo parameter is invalid")},
    {"scp_absolute_path_fails", "kestrova://open?tool=zed&repo=git@10.0.0.7:/abs", fails("repo parameter is invalid")},
    {"scp_empty_segment_fails", "kestrova://open?tool=zed&repo=git@10.0.0.7:a//b", fails("repo parameter is invalid")},
    {"scp_trailing_slash_fails", "kestrova://open?tool=zed&repo=git@10.0.0.7:a/", fails("repo parameter is invalid")},
    {"scp_empty_path_fails", "kestrova://open?tool=zed&repo=git@10.0.0.7:", fails("repo parameter is invalid")},
    {"scp_dot_segment_fails", "kestrova://open?tool=zed&repo=git@10.0.0.7:./a", fails("repo parameter is invalid")},
    {"scp_dot_dot_segment_fails", "kestrova://open?tool=zed&repo=git@10.0.0.7:a/../b",
     fails("repo parameter is invalid")},
    {"scp_empty_user_fails", "kestrova://open?tool=zed&repo=%40host.example:a", fails("repo parameter is invalid")},
    {"scp_user_with_plus_fails", "kestrova://open?tool=zed&repo=g%2Bt@host.example:a",
     fails("repo parameter is invalid")},
    {"scp_host_with_underscore_fails", "kestrova://open?tool=zed&repo=git@ho_st.example:a",
     fails("repo parameter is invalid")},
    {"scp_empty_host_fails", "kestrova://open?tool=zed&repo=git@:a", fails("repo parameter is invalid")},
    {"scp_without_colon_fails", "kestrova://open?tool=zed&repo=git@host.example", fails("repo parameter is invalid")},
    {"scp_without_at_fails", "kestrova://open?tool=zed&repo=team/repo", fails("repo parameter is invalid")},
    {"scp_path_with_percent_fails", "kestrova://open?tool=zed&repo=git@host.example:a%25b",
     fails("repo parameter is invalid")},
    {"scp_splits_at_first_at", "kestrova://open?tool=zed&repo=git@host.example:a@b",
     fails("repo parameter is invalid")},

    // Branch.
    {"branch_with_slash_passes", OPEN + "&branch=feature/login",
     open({.tool = CodingTool::Zed, .repo = REPO, .branch = "feature/login"})},
    {"branch_is_trimmed", OPEN + "&branch=+main+", open({.tool = CodingTool::Zed, .repo = REPO, .branch = "main"})},
    {"branch_ending_in_lock_text_passes", OPEN + "&branch=topic.locked",
     open({.tool = CodingTool::Zed, .repo = REPO, .branch = "topic.locked"})},
    {"branch_starting_with_dash_fails", OPEN + "&branch=-x", fails("branch parameter is invalid")},
    {"branch_starting_with_slash_fails", OPEN + "&branch=/x", fails("branch parameter is invalid")},
    {"branch_ending_with_slash_fails", OPEN + "&branch=x/", fails("branch parameter is invalid")},
    {"branch_with_dot_dot_fails", OPEN + "&branch=a..b", fails("branch parameter is invalid")},
    {"branch_with_double_slash_fails", OPEN + "&branch=a//b", fails("branch parameter is invalid")},
    {"branch_with_reflog_syntax_fails", OPEN + "&branch=a@{1}", fails("branch parameter is invalid")},
    {"branch_with_backslash_fails", OPEN + "&branch=a%5Cb", fails("branch parameter is invalid")},
    {"hidden_branch_fails", OPEN + "&branch=.hidden", fails("branch parameter is invalid")},
    {"hidden_segment_fails", OPEN + "&branch=dir/.x", fails("branch parameter is invalid")},
    {"lock_branch_fails", OPEN + "&branch=topic.lock", fails("branch parameter is invalid")},
    {"lock_segment_fails", OPEN + "&branch=topic.lock/x", fails("branch parameter is invalid")},
    {"branch_with_space_fails", OPEN + "&branch=a+b", fails("branch parameter is invalid")},
    {"branch_with_tilde_fails", OPEN + "&branch=a~1", fails("branch parameter is invalid")},
    {"branch_with_colon_fails", OPEN + "&branch=a:b", fails("branch parameter is invalid")},
    {"branch_with_non_ascii_fails", OPEN + "&branch=caf%C3%A9", fails("branch parameter is invalid")},
    {"branch_of_200_bytes_passes", OPEN + "&branch=" + repeat("b", 200),
     open({.tool = CodingTool::Zed, .repo = REPO, .branch = repeat("b", 200)})},
    {"branch_of_201_bytes_fails", OPEN + "&branch=" + repeat("b", 201), fails("branch parameter is invalid")},

    // Sha.
    {"sha_is_lower_cased", OPEN + "&sha=ABCDEF1", open({.tool = CodingTool::Zed, .repo = REPO, .sha = "abcdef1"})},
    {"sha_of_6_digits_fails", OPEN + "&sha=abcdef", fails("sha parameter is invalid")},
    {"sha_beyond_f_fails", OPEN + "&sha=abcdefg", fails("sha parameter is invalid")},
    {"sha_of_64_digits_passes", OPEN + "&sha=" + repeat("A", 64),
     open({.tool = CodingTool::Zed, .repo = REPO, .sha = repeat("a", 64)})},
    {"sha_of_65_digits_fails", OPEN + "&sha=" + repeat("a", 65), fails("sha parameter is invalid")},
    {"sha_is_trimmed", OPEN + "&sha=+0123456+", open({.tool = CodingTool::Zed, .repo = REPO, .sha = "0123456"})},

    // Prompt id.
    {"prompt_id_passes", OPEN + "&prompt_id=run_42-a",
     open({.tool = CodingTool::Zed, .repo = REPO, .prompt_id = "run_42-a"})},
    {"prompt_id_with_dot_fails", OPEN + "&prompt_id=a.b", fails("prompt_id parameter is invalid")},
    {"prompt_id_of_80_bytes_passes", OPEN + "&prompt_id=" + repeat("p", 80),
     open({.tool = CodingTool::Zed, .repo = REPO, .prompt_id = repeat("p", 80)})},
    {"prompt_id_of_81_bytes_fails", OPEN + "&prompt_id=" + repeat("p", 81), fails("prompt_id parameter is invalid")},

    // Open: order among several bad fields, whatever the query order.
    {"repo_is_checked_before_branch", "kestrova://open?branch=-x&tool=zed&repo=x", fails("repo parameter is invalid")},
    {"missing_repo_before_bad_branch", "kestrova://open?branch=-x&tool=zed", fails("missing required parameter: repo")},
    {"branch_is_checked_before_sha", OPEN + "&sha=x&branch=-x", fails("branch parameter is invalid")},
    {"sha_is_checked_before_prompt_id", OPEN + "&prompt_id=a.b&sha=x", fails("sha parameter is invalid")},
    {"collection_runs_before_tool", "kestrova://open?tool=Zed&tool=zed", fails("duplicate parameter: tool")},
};

// An empty fixture. Rows arrive only through GetParam, so every row shares the one test body
// below.
class LinkTable : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTable, gives_the_expected_record_or_error) {
    // A reference into LINKS, which lives for the whole run, so no copy of the multi-kilobyte link
    // text is made.
    const LinkCase& row = GetParam();
    // The presence of the optional, not its contents, decides the call. A row with an empty
    // allowlist therefore still goes through parse_deep_link_with_allowlist and fails for any open
    // tool.
    const LinkResult result =
        row.allowed ? parse_deep_link_with_allowlist(row.link, *row.allowed) : parse_deep_link(row.link);
    // The string alternative of Expected means the row must fail. Its text is the exact message
    // expected back.
    if (const auto* text = std::get_if<std::string>(&row.expected)) {
        // An unexpected success stops the test here, so failure() below is only read from a failed
        // result. The streamed describe call runs only when the assertion fails, which is exactly
        // when value() holds a record.
        ASSERT_FALSE(result.has_value()) << "parsed as " << describe(result.value());
        // Compares the full display text, so a wrong failure category, a different parameter name
        // or a changed replacement byte in an echoed name all fail the row.
        EXPECT_EQ(link_error_message(result.failure()), *text);
    } else {
        // The row must parse. std::get cannot throw here because the string alternative was ruled
        // out just above.
        const auto& link = std::get<DeepLink>(row.expected);
        // The mirror of the check above: failure() is only evaluated in the message when has_value
        // is false, so the log shows why a link that should parse was rejected.
        ASSERT_TRUE(result.has_value()) << "failed with " << link_error_message(result.failure());
        // Compares the whole variant. A record of the wrong kind fails, as does any single field
        // that differs, such as an sha left as "ABCDEF1" instead of lowered, or a title that kept
        // its trimmed white space.
        EXPECT_EQ(result.value(), link) << "got " << describe(result.value()) << "\nwanted " << describe(link);
    }
}

// Creates one test per row, in LINKS order, named
// Links/LinkTable.gives_the_expected_record_or_error/ followed by the row's claim. gtest rejects
// duplicate or malformed parameter names, so adding a row with an existing claim breaks the whole
// suite.
INSTANTIATE_TEST_SUITE_P(Links, LinkTable, testing::ValuesIn(LINKS),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.claim; });

}  // namespace
}  // namespace kestrova::link
