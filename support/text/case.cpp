/*
 * Lower-cases UTF-8 text by converting it to ICU's UTF-16 strings, mapping with the root locale,
 * and converting back.
 */
#include "support/text/case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrova::text {

std::string to_lower(std::string_view text) {
    auto wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    wide.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace kestrova::text
