#include "linkparser/deep_link.h"

#include <algorithm>
#include <array>
#include <map>

#include "linkparser/link_rules.h"
#include "support/text/utf8.h"
#include "support/url/url.h"

namespace kestrova::link {

using namespace kestrova::text;

namespace {

using Kind = LinkError::Kind;

// Checked before parsing, so an oversized text never reaches the URL parser: 8192 bytes passes and
// 8193 is TooLong.
constexpr std::size_t MAX_LINK_BYTES = 8192;

template <typename T>
using Outcome = Result<T, LinkError>;

LinkError error(Kind kind, std::string detail = {}) { return LinkError{kind, std::move(detail)}; }

// Length, URL syntax, scheme, then the path and host that name the target.
Outcome<kestrova::url::Url> parse_link_url(std::string_view text) {
    if (text.size() > MAX_LINK_BYTES) return error(Kind::TooLong);
    auto url = kestrova::url::parse(text);
    if (!url) return error(Kind::InvalidUrl);
    if (url->scheme != "kestrova") return error(Kind::WrongScheme);
    const std::string path = url->pathname();
    if (!path.empty() && path != "/") return error(Kind::UnsupportedTarget);
    // Without a host there is nothing to choose a parser by; parse_deep_link_with_allowlist
    // dereferences url.host on the strength of this check.
    if (!url->host) return error(Kind::UnsupportedTarget);
    return std::move(*url);
}

using LinkParams = std::map<std::string, std::string, std::less<>>;

// The query's pairs in order, each checked against the names the link kind takes. The first
// bad pair decides the error, so a duplicate before an unknown name reports the duplicate.
Outcome<LinkParams> collect_link_params(const kestrova::url::Url& url, std::span<const std::string_view> names) {
    LinkParams params;
    for (auto& [raw_name, raw_value] : kestrova::url::form_urlencoded_parse(url.query.value_or(""))) {
        // Names end up in error texts shown to the user, so they must be well-formed UTF-8.
        std::string name = to_valid_utf8(raw_name);
        // The name is checked before emptiness and duplicates, so "?foo=" reports unknown
        // parameter foo, not an empty one.
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            return error(Kind::UnexpectedParameter, std::move(name));
        }
        // A name with an empty value, such as "?title=", is refused rather than treated as absent.
        if (raw_value.empty()) return error(Kind::EmptyParameter, std::move(name));
        // Example: "?board=a&board=b" stores a for board, then stops at the second pair with
        // DuplicateParameter board.
        if (params.contains(name)) return error(Kind::DuplicateParameter, std::move(name));
        params.emplace(std::move(name), to_valid_utf8(raw_value));
    }
    return params;
}

// Null for an absent name; otherwise the pointer refers into params and is valid only as long as
// params is.
const std::string* find_param(const LinkParams& params, std::string_view name) {
    const auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
}

// Trims the parameter when present and checks it with `rule`; absent stays absent.
Outcome<std::optional<std::string>> optional_field(const LinkParams& params, std::string_view name,
                                                   bool (*rule)(std::string_view), Kind failure) {
    const std::string* value = find_param(params, name);
    if (!value) return std::optional<std::string>{};
    // The rule sees the trimmed text and that text is what gets stored, so " x " becomes "x". A
    // value of only white space trims to empty and fails every rule in link_rules, since each of
    // them refuses empty text.
    const std::string_view trimmed = trim_white_space(*value);
    if (!rule(trimmed)) return error(failure);
    return std::optional<std::string>{std::string(trimmed)};
}

Outcome<DeepLink> parse_capture_link(const kestrova::url::Url& url) {
    // Every capture field is optional, so a capture link with no query is valid and all its fields
    // stay empty.
    static constexpr std::array<std::string_view, 4> NAMES{"title", "description", "board", "url"};
    auto collected = collect_link_params(url, NAMES);
    if (!collected) return collected.failure();
    const auto& params = collected.value();

    struct FieldRule {
        std::string_view name;
        bool (*rule)(std::string_view);
        Kind failure;
        std::optional<std::string> CaptureLink::*field;
    };
    // Each row binds a parameter to its rule, its error kind and the member it fills. The loop
    // checks the rows in this order, so a bad title is reported before a bad url.
    static constexpr std::array<FieldRule, 4> FIELDS{{
        {"title", validate_title, Kind::InvalidTitle, &CaptureLink::title},
        {"description", validate_description, Kind::InvalidDescription, &CaptureLink::description},
        {"board", validate_board, Kind::InvalidBoard, &CaptureLink::board},
        {"url", validate_capture_url, Kind::InvalidUrlParameter, &CaptureLink::url},
    }};
    CaptureLink link;
    for (const FieldRule& field : FIELDS) {
        auto value = optional_field(params, field.name, field.rule, field.failure);
        if (!value) return value.failure();
        // Assigns through the member pointer; an absent field stays nullopt.
        link.*field.field = std::move(value.value());
    }
    return DeepLink{std::move(link)};
}

Outcome<DeepLink> parse_open_link(const kestrova::url::Url& url, std::span<const CodingTool> allowed) {
    static constexpr std::array<std::string_view, 5> NAMES{"tool", "repo", "branch", "sha", "prompt_id"};
    auto collected = collect_link_params(url, NAMES);
    if (!collected) return collected.failure();
    const auto& params = collected.value();

    // tool is checked before repo, so a link missing both reports tool. The tool text is neither
    // trimmed nor case-folded, so " zed" and "Zed" are UnrecognizedTool.
    const std::string* tool_text = find_param(params, "tool");
    if (!tool_text) return error(Kind::MissingParameter, "tool");
    const auto tool = parse_coding_tool(*tool_text);
    if (!tool) return error(Kind::UnrecognizedTool, *tool_text);
    // A recognised tool outside `allowed` gets its own error and carries the text as given.
    if (std::find(allowed.begin(), allowed.end(), *tool) == allowed.end()) {
        return error(Kind::ToolNotAllowlisted, *tool_text);
    }

    const std::string* repo_text = find_param(params, "repo");
    if (!repo_text) return error(Kind::MissingParameter, "repo");
    // repo is required, so unlike the optional fields it is looked up, trimmed and checked here by
    // hand.
    const std::string_view repo = trim_white_space(*repo_text);
    if (!validate_repo(repo)) return error(Kind::InvalidRepo);

    OpenLink link{*tool, std::string(repo), {}, {}, {}};

    auto branch = optional_field(params, "branch", validate_branch, Kind::InvalidBranch);
    if (!branch) return branch.failure();
    link.branch = std::move(branch.value());

    auto sha = optional_field(params, "sha", validate_sha, Kind::InvalidSha);
    if (!sha) return sha.failure();
    link.sha = std::move(sha.value());
    if (link.sha) {
        // Lowers ASCII letters only. validate_sha has already limited the text to hex digits, so
        // "ABC1234" becomes "abc1234".
        std::transform(link.sha->begin(), link.sha->end(), link.sha->begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    }

    auto prompt_id = optional_field(params, "prompt_id", validate_prompt_id, Kind::InvalidPromptId);
    if (!prompt_id) return prompt_id.failure();
    link.prompt_id = std::move(prompt_id.value());

    return DeepLink{std::move(link)};
}

// Lists every CodingTool, so parse_deep_link allows all of them.
constexpr std::array<CodingTool, 5> ALL_TOOLS{CodingTool::CodexCli, CodingTool::ClaudeCode, CodingTool::Cursor,
                                              CodingTool::Vscode, CodingTool::Zed};

}  // namespace

LinkResult parse_deep_link(std::string_view text) { return parse_deep_link_with_allowlist(text, ALL_TOOLS); }

LinkResult parse_deep_link_with_allowlist(std::string_view text, std::span<const CodingTool> allowed) {
    auto parsed = parse_link_url(text);
    if (!parsed) return parsed.failure();
    const auto& url = parsed.value();

    // The host keeps its letter case in this scheme, so "Capture" is not "capture".
    const std::string& host = *url.host;
    if (host == "open") return parse_open_link(url, allowed);
    if (host == "capture") return parse_capture_link(url);
    if (host == "coding-tools") return DeepLink{CodingToolsLink{}};
    return error(Kind::UnsupportedTarget);
}

std::string link_error_message(const LinkError& error) {
    // Covers every kind; the return after the switch is reached only by a value outside the
    // enumerators.
    switch (error.kind) {
    case Kind::TooLong: return "open URL is too long";
    case Kind::InvalidUrl: return "open URL is invalid";
    case Kind::WrongScheme: return "open URL must use the kestrova scheme";
    case Kind::UnsupportedTarget: return "URL must target kestrova://open or kestrova://capture";
    case Kind::MissingParameter: return "missing required parameter: " + error.detail;
    case Kind::EmptyParameter: return "empty parameter: " + error.detail;
    case Kind::DuplicateParameter: return "duplicate parameter: " + error.detail;
    case Kind::UnexpectedParameter: return "unknown parameter: " + error.detail;
    case Kind::UnrecognizedTool: return "tool is not recognized: " + error.detail;
    case Kind::ToolNotAllowlisted: return "tool is not allowlisted: " + error.detail;
    case Kind::InvalidRepo: return "repo parameter is invalid";
    case Kind::InvalidBranch: return "branch parameter is invalid";
    case Kind::InvalidSha: return "sha parameter is invalid";
    case Kind::InvalidPromptId: return "prompt_id parameter is invalid";
    case Kind::InvalidTitle: return "title parameter is invalid";
    case Kind::InvalidDescription: return "description parameter is invalid";
    case Kind::InvalidBoard: return "board parameter is invalid";
    case Kind::InvalidUrlParameter: return "url parameter is invalid";
    }
    return "open URL is invalid";
}

}  // namespace kestrova::link
