/*
 * Holds the checks a deep link's fields must pass, along with the lookup from tool names to
 * CodingTool. Each check is a predicate on text the caller has already trimmed, and it answers
 * true or false without saying why. Most checks first bound the byte length and refuse empty text,
 * then limit the characters, mostly to ASCII letters, digits and a few punctuation marks.
 * Repository addresses take one of three forms: http(s) and ssh URLs, checked through the URL
 * parser, and user@host:path remotes, checked segment by segment.
 */
#include "linkparser/link_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/text/utf8.h"
#include "support/url/url.h"

namespace kestrova::link {

using namespace kestrova::text;

namespace {

// Fixed ASCII ranges, so unlike std::isalnum the result does not depend on the locale.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every byte is an ASCII letter or digit or one of `extra`.
bool only_alnum_and(std::string_view text, std::string_view extra) {
    // Empty text passes, since all_of holds on an empty range; callers bound the length
    // separately.
    return std::all_of(text.begin(), text.end(),
                       [extra](char c) { return is_ascii_alnum(c) || extra.find(c) != std::string_view::npos; });
}

// Counts bytes, not characters, so a 300-byte title may hold fewer than 300 letters.
bool length_within(std::string_view text, std::size_t max_bytes) { return !text.empty() && text.size() <= max_bytes; }

// Example: "//a/b//" gives "a/b"; a path of only slashes gives empty.
std::string_view strip_slashes(std::string_view path) {
    const auto first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    const auto last = path.find_last_not_of('/');
    return path.substr(first, last - first + 1);
}

// A repository address never needs these, and each of them means something to a shell.
constexpr std::string_view REPO_FORBIDDEN = "\"$&';<>`|";

enum class RepoForm { Web, Ssh };

// A hierarchical address with a non-empty host, a path beyond its slashes, no password, no
// query and no fragment; an empty query ("…?") or fragment ("…#") counts as present. Only the
// ssh form may name a user.
bool validate_repo_url(std::string_view text, RepoForm form) {
    const auto url = kestrova::url::parse(text);
    // An opaque path (as in "mailto:x"), a missing host or an empty host refuses the address.
    if (!url || url->has_opaque_path || !url->host || url->host->empty()) return false;
    if (!url->password.empty()) return false;
    if (form == RepoForm::Web) {
        if (url->scheme != "http" && url->scheme != "https") return false;
        if (!url->username.empty()) return false;
    }
    if (url->query || url->fragment) return false;
    return !strip_slashes(url->pathname()).empty();
}

}  // namespace

std::optional<CodingTool> parse_coding_tool(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, CodingTool>, 5> TOOLS{{
        {"codex_cli", CodingTool::CodexCli},
        {"claude_code", CodingTool::ClaudeCode},
        {"cursor", CodingTool::Cursor},
        {"vscode", CodingTool::Vscode},
        {"zed", CodingTool::Zed},
    }};
    for (const auto& [name, tool] : TOOLS) {
        // Exact, case-sensitive match on the snake_case names.
        if (name == text) return tool;
    }
    return std::nullopt;
}

bool validate_repo(std::string_view repo) {
    // The forbidden-byte and white-space tests apply to all three forms, before the prefix picks
    // one.
    if (!length_within(repo, 2048) || contains_control(repo)) return false;
    if (repo.find_first_of(REPO_FORBIDDEN) != std::string_view::npos) return false;
    if (contains_white_space(repo)) return false;
    if (repo.starts_with("http://") || repo.starts_with("https://")) return validate_repo_url(repo, RepoForm::Web);
    if (repo.starts_with("ssh://")) return validate_repo_url(repo, RepoForm::Ssh);
    return validate_scp_remote(repo);
}

bool validate_scp_remote(std::string_view remote) {
    const auto at = remote.find('@');
    if (at == std::string_view::npos) return false;
    const auto user = remote.substr(0, at);
    if (user.empty() || !only_alnum_and(user, "._-")) return false;

    const auto rest = remote.substr(at + 1);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    const auto host = rest.substr(0, colon);
    // The host must contain a dot, so "git@localhost:repo" is refused.
    if (host.empty() || !only_alnum_and(host, ".-") || host.find('.') == std::string_view::npos) return false;

    const auto path = rest.substr(colon + 1);
    if (path.starts_with('/')) return false;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const auto segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Refuses empty segments (from "a//b" or a trailing '/'), and "." and "..", so no segment
        // names the current or parent directory.
        if (segment.empty() || segment == "." || segment == ".." || !only_alnum_and(segment, "._~-")) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool validate_branch(std::string_view branch) {
    if (!length_within(branch, 200) || contains_control(branch)) return false;
    // Examples refused here and below: "-x", "/x", "x/", "a..b", "a//b", "a@{b" and "a b".
    // "feature/login" passes.
    if (branch.starts_with('-') || branch.starts_with('/') || branch.ends_with('/')) return false;
    for (std::string_view banned : {"..", "//", "@{", "\\"}) {
        if (branch.find(banned) != std::string_view::npos) return false;
    }
    if (contains_white_space(branch) || !only_alnum_and(branch, "-./_")) return false;
    std::size_t start = 0;
    while (true) {
        const auto slash = branch.find('/', start);
        const auto segment =
            branch.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Each slash-separated part must be non-empty, must not start with '.' and must not end in
        // ".lock", so "a/.b" and "a/b.lock" are refused.
        if (segment.empty() || segment.starts_with('.') || segment.ends_with(".lock")) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool validate_sha(std::string_view sha) {
    if (!length_within(sha, 64) || contains_control(sha)) return false;
    // 7 to 64 hex digits of either case; parse_open_link lowers the case afterwards.
    return sha.size() >= 7 && std::all_of(sha.begin(), sha.end(), is_hex_digit);
}

bool validate_prompt_id(std::string_view prompt_id) {
    return length_within(prompt_id, 80) && !contains_control(prompt_id) && only_alnum_and(prompt_id, "_-");
}

bool validate_title(std::string_view title) { return length_within(title, 300) && !contains_control(title); }

bool validate_description(std::string_view description) {
    if (!length_within(description, 4000)) return false;
    // Walks the text one code point at a time. Any control code point other than tab, newline and
    // carriage return refuses it, so a description may span lines.
    for (std::size_t pos = 0; pos < description.size();) {
        const CodePoint cp = decode_code_point(description, pos);
        if (is_control(cp.value) && cp.value != U'\t' && cp.value != U'\n' && cp.value != U'\r') return false;
        pos += cp.length;
    }
    return true;
}

// At most 40 bytes of ASCII letters, digits, '_' and '-'.
bool validate_board(std::string_view board) { return length_within(board, 40) && only_alnum_and(board, "_-"); }

bool validate_capture_url(std::string_view url) {
    if (!length_within(url, 2048) || contains_control(url) || contains_white_space(url)) return false;
    const auto parsed = kestrova::url::parse(url);
    // Only http and https URLs with a non-empty host and no user name or password pass. Unlike
    // repository URLs, a query and a fragment are allowed here.
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
    return parsed->host && !parsed->host->empty() && parsed->username.empty() && parsed->password.empty();
}

}  // namespace kestrova::link
