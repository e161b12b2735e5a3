/*
 * Turns JSON values into the texts of reader errors. format_float prints a double in its shortest
 * round-trip digits as plain decimal with a fraction. describe_float, describe_integer and
 * describe_string wrap such forms into the {found} part of a message. invalid_type, invalid_value,
 * invalid_length, duplicate_field and unknown_variant then lay out the whole message, the first
 * two through one shared helper.
 */
#include "support/json/read.h"

#include <charconv>
#include <cmath>

#include "support/text/utf8.h"

namespace kestrova::json {

std::string format_float(double value) {
    // NaN and the infinities have no digits or exponent for the layout below to work on, so they
    // get fixed words.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits and their decimal exponent, then laid out as plain decimal.
    char buffer[64];
    // With no precision given, to_chars writes the shortest digits that read back as the same
    // double, such as "1.5e-07" or "2e+00"; 64 bytes hold any double in this form.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));

    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    std::string digits;
    // The mantissa's digits without its point: "1.5" gives "15".
    for (char c : text.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    // from_chars takes a leading minus but not a plus, so "+02" is cut to "02" first.
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Always plain decimal, never an exponent, so that a whole number of any size still ends
    // in ".0" (1e20 reads 100000000000000000000.0, 1.5e-7 reads 0.00000015).
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    // 2e+00 has point 1 and one digit, so no zeros are added and it reads 2.0.
    if (point >= length) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    }
    return out;
}

std::string describe_string(std::string_view whole) {
    static constexpr char HEX[] = "0123456789abcdef";
    // A page's argument may be megabytes long; the message quotes its start.
    const std::string text = text::excerpt(whole);
    std::string out = "string \"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u{";
                if (byte >= 0x10) out += HEX[byte >> 4];
                out += HEX[byte & 0xF];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string describe_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_float(double value) { return "floating point `" + format_float(value) + "`"; }

namespace {

std::string mismatch(std::string_view what, std::string_view found, std::string_view expected) {
    std::string out(what);
    out += ": ";
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}

}  // namespace

std::string invalid_type(std::string_view found, std::string_view expected) {
    return mismatch("invalid type", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return mismatch("invalid value", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    std::string out = "invalid length " + std::to_string(length) + ", expected ";
    out += expected;
    return out;
}

std::string lone_surrogate_refusal() {
    return invalid_value("string with an escaped lone surrogate", expected::String);
}

std::string duplicate_field(std::string_view name) {
    std::string out = "duplicate field `";
    out += name;
    out += '`';
    return out;
}

std::string unknown_variant(std::string_view variant, const std::vector<std::string_view>& variants) {
    std::string out = "unknown variant `";
    out += variant;
    out += "`, expected one of ";
    // With an empty list the message ends after "expected one of ".
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) out += ", ";
        out += '`';
        out += variants[i];
        out += '`';
    }
    return out;
}

}  // namespace kestrova::json
