#pragma once

// Size limits the palette's commands share. Lengths count UTF-8 bytes.

#include <cstddef>
#include <optional>
#include <string_view>

#include "support/result.h"
#include "support/text/utf8.h"

namespace kestrova {

inline constexpr std::size_t TITLE_MAX_BYTES = 300;
inline constexpr std::size_t DESCRIPTION_MAX_BYTES = 10000;

// The text without white space at either end, when that is 1 to TITLE_MAX_BYTES bytes.
inline std::optional<std::string_view> trimmed_title(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty() || trimmed.size() > TITLE_MAX_BYTES) {
        return std::nullopt;
    }
    return trimmed;
}

// A draft's trimmed title, when the title is 1 to 300 bytes after trimming and the description
// at most 10,000 bytes as sent. Fails with "title must be 1-300 characters" or
// "description is too long", in that order.
inline Result<std::string_view> checked_draft_title(std::string_view title, std::string_view description) {
    const auto trimmed = trimmed_title(title);
    if (!trimmed) {
        return make_error("title must be 1-300 characters");
    }
    if (description.size() > DESCRIPTION_MAX_BYTES) {
        return make_error("description is too long");
    }
    return *trimmed;
}

}  // namespace kestrova
