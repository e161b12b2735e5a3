#pragma once

// Size limits the palette's commands share. Lengths count UTF-8 bytes.

#include <cstddef>
#include <optional>
#include <string_view>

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

}  // namespace kestrova
