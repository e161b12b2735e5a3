#pragma once

// Standard base64 (RFC 4648 section 4: A-Z, a-z, 0-9, "+", "/", "=" padding).

#include "support/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::text {

std::string encode_base64(std::string_view bytes);

// Strict: canonical "=" padding is required and the unused bits of the last symbol must be
// zero. The first fault found fails with "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {symbols}", "Invalid last symbol {byte}, offset {offset}." or
// "Invalid padding". Bytes are given as decimal numbers, offsets count from 0.
Result<std::string> decode_base64(std::string_view text);

// Unpadded base64url (RFC 4648 section 5), as strict as decode_base64: nothing for padding,
// a character outside the alphabet, a length that cannot carry whole bytes or nonzero unused
// bits in the last character.
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace kestrova::text
