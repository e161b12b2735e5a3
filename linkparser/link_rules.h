#pragma once

// The value rules of link parameters. Each takes a value already trimmed and says whether it
// may go into a link record.

#include <optional>
#include <string_view>

#include "linkparser/deep_link.h"

namespace kestrova::link {

// Exact, case-sensitive match on the untrimmed text.
std::optional<CodingTool> parse_coding_tool(std::string_view text);

bool validate_repo(std::string_view repo);
// user "@" host ":" path, as in git@example.com:team/repo.git
bool validate_scp_remote(std::string_view remote);
// Git reference names, a little stricter.
bool validate_branch(std::string_view branch);
// 7 to 64 hexadecimal digits.
bool validate_sha(std::string_view sha);
bool validate_prompt_id(std::string_view prompt_id);

bool validate_title(std::string_view title);
bool validate_description(std::string_view description);
bool validate_board(std::string_view board);
bool validate_capture_url(std::string_view url);

}  // namespace kestrova::link
