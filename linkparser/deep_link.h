#pragma once

// Parsing of kestrova:// links into typed records. Pure functions: no state, no I/O, safe on
// any thread; every text in a result is owned by the result.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.h"

namespace kestrova::link {

enum class CodingTool { CodexCli, ClaudeCode, Cursor, Vscode, Zed };

// kestrova://open?tool=…&repo=…[&branch=…][&sha=…][&prompt_id=…]
struct OpenLink {
    CodingTool tool = CodingTool::CodexCli;
    std::string repo{};
    std::optional<std::string> branch{};
    std::optional<std::string> sha{};  // lower case
    std::optional<std::string> prompt_id{};

    bool operator==(const OpenLink&) const = default;
};

// kestrova://capture[?title=…][&description=…][&board=…][&url=…], each value trimmed.
struct CaptureLink {
    std::optional<std::string> title{};
    std::optional<std::string> description{};
    std::optional<std::string> board{};
    std::optional<std::string> url{};

    bool operator==(const CaptureLink&) const = default;
};

// kestrova://coding-tools carries nothing.
struct CodingToolsLink {
    bool operator==(const CodingToolsLink&) const = default;
};

using DeepLink = std::variant<OpenLink, CaptureLink, CodingToolsLink>;

struct LinkError {
    enum class Kind {
        TooLong,
        InvalidUrl,
        WrongScheme,
        UnsupportedTarget,
        MissingParameter,
        EmptyParameter,
        DuplicateParameter,
        UnexpectedParameter,
        UnrecognizedTool,
        ToolNotAllowlisted,
        InvalidRepo,
        InvalidBranch,
        InvalidSha,
        InvalidPromptId,
        InvalidTitle,
        InvalidDescription,
        InvalidBoard,
        InvalidUrlParameter,
    };

    Kind kind = Kind::InvalidUrl;
    // The parameter name or tool text for the kinds that carry one, empty otherwise.
    std::string detail{};

    bool operator==(const LinkError&) const = default;
};

// A DeepLink or, in failure(), a LinkError; link_error_message gives its text.
using LinkResult = Result<DeepLink, LinkError>;

// Every coding tool allowed.
LinkResult parse_deep_link(std::string_view text);

// An open link whose tool is recognised but not in `allowed` fails with ToolNotAllowlisted.
LinkResult parse_deep_link_with_allowlist(std::string_view text, std::span<const CodingTool> allowed);

// The text shown to the user, with the carried text in place of {}.
std::string link_error_message(const LinkError& error);

}  // namespace kestrova::link
