#pragma once

// Standard base64 (RFC 4648 section 4: A-Z, a-z, 0-9, "+", "/", "=" padding).

#include "support/result.h"

#include <string>
#include <string_view>

namespace kestrova::text {

std::string encode_base64(std::string_view bytes);

// Strict: canonical "=" padding is required and the unused bits of the last symbol must be
// zero. The first fault found fails with "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {symbols}", "Invalid last symbol {byte}, offset {offset}." or
// "Invalid padding". Bytes are given as decimal numbers, offsets count from 0.
Result<std::string> decode_base64(std::string_view text);

}  // namespace kestrova::text
