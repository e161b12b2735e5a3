/*
 * Checks a record id's shape: 1 to RECORD_ID_MAX_LEN bytes, each an ASCII letter, digit,
 * underscore or hyphen.
 */
#include "src/core/record_id.h"

#include <algorithm>

namespace kestrova {

bool is_record_id(std::string_view text) {
    if (text.empty() || text.size() > RECORD_ID_MAX_LEN) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace kestrova
