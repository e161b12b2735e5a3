// Raw link text from anywhere: every input must give a record or an error, and whatever a record
// or an error text carries must already be fit to show or pass on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "linkparser/deep_link.h"
#include "tests/fuzz/fuzz_checks.h"

namespace {

using kestrova::link::CaptureLink;
using kestrova::link::CodingTool;
using kestrova::link::DeepLink;
using kestrova::link::LinkError;
using kestrova::link::OpenLink;

using kestrova::fuzz::is_well_formed_utf8;
using kestrova::fuzz::require;

// C0, DEL, and C1 (U+0080 to U+009F, encoded as C2 80 to C2 9F).
bool has_control(std::string_view text, std::string_view allowed) {
    // Scans bytes, not characters. A C0 or DEL byte counts unless it is listed in allowed, and a
    // C2 lead byte followed by 80 to 9F is a C1 character. For example, "a\tb" passes with allowed
    // "\t\n\r" but fails with no allowed set.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 || b == 0x7F) && allowed.find(text[i]) == std::string_view::npos) return true;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

bool edge_is_ascii_blank(std::string_view text) {
    // Blank means a space or any byte from tab through carriage return; an empty text has no edge
    // and gives false.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

// An absent field passes. A present one must be non-empty, within max_bytes, valid UTF-8, not
// blank at either end, and free of controls other than allowed_controls.
void check_text(const std::optional<std::string>& text, std::size_t max_bytes, std::string_view allowed_controls = {}) {
    if (!text) return;
    require(!text->empty() && text->size() <= max_bytes);
    require(is_well_formed_utf8(*text));
    require(!edge_is_ascii_blank(*text));
    require(!has_control(*text, allowed_controls));
}

// Only ASCII letters, digits and the bytes in extra may appear, so any byte at or above 0x80
// fails.
void check_ascii_word(const std::optional<std::string>& text, std::size_t max_bytes, std::string_view extra) {
    if (!text) return;
    require(!text->empty() && text->size() <= max_bytes);
    for (char c : *text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        require(alnum || extra.find(c) != std::string_view::npos);
    }
}

void check_link(const DeepLink& link) {
    if (const auto* capture = std::get_if<CaptureLink>(&link)) {
        check_text(capture->title, 300);
        check_text(capture->description, 4000, "\t\n\r");
        check_ascii_word(capture->board, 40, "_-");
        check_text(capture->url, 2048);
        // A URL may not hold a plain space, although check_text allows inner spaces.
        if (capture->url) require(capture->url->find(' ') == std::string::npos);
    } else if (const auto* open = std::get_if<OpenLink>(&link)) {
        check_text(open->repo, 2048);
        // The repo must hold none of these quoting or shell characters, and no space.
        require(open->repo.find_first_of("\"$&';<>`| ") == std::string::npos);
        check_ascii_word(open->branch, 200, "-./_");
        if (open->sha) {
            // A commit, when given, is 7 to 64 lowercase hex digits, so uppercase hex fails.
            require(open->sha->size() >= 7 && open->sha->size() <= 64);
            require(open->sha->find_first_not_of("0123456789abcdef") == std::string::npos);
        }
        check_ascii_word(open->prompt_id, 80, "_-");
    }
}

// True for the outcomes the allowlist can replace: a parsed OpenLink, a failure about the repo,
// branch, commit or prompt id, or a missing repo parameter. Every other failure, and every
// CaptureLink, is settled before that step.
bool after_tool_step(const kestrova::link::LinkResult& result) {
    using Kind = LinkError::Kind;
    if (result) return std::holds_alternative<OpenLink>(result.value());
    switch (result.failure().kind) {
    case Kind::InvalidRepo:
    case Kind::InvalidBranch:
    case Kind::InvalidSha:
    case Kind::InvalidPromptId: return true;
    case Kind::MissingParameter: return result.failure().detail == "repo";
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = kestrova::link::parse_deep_link(text);

    // Any input over 8192 bytes must be refused as TooLong and not parsed.
    if (size > 8192) require(!result && result.failure().kind == LinkError::Kind::TooLong);
    if (result) {
        check_link(result.value());
    } else {
        // Whatever the input bytes, the message built from a failure must be valid UTF-8.
        require(is_well_formed_utf8(kestrova::link::link_error_message(result.failure())));
    }

    // With nothing allowed, only an answer reached after the tool step may change, and only to
    // the allowlist error.
    const auto none_allowed = kestrova::link::parse_deep_link_with_allowlist(text, {});
    // An empty allowlist turns each of those outcomes into ToolNotAllowlisted; every other success
    // or failure must come out equal to the first parse.
    if (after_tool_step(result)) {
        require(!none_allowed && none_allowed.failure().kind == LinkError::Kind::ToolNotAllowlisted);
    } else if (result) {
        require(none_allowed && none_allowed.value() == result.value());
    } else {
        require(!none_allowed && none_allowed.failure() == result.failure());
    }
    return 0;
}
