#pragma once

// JSON text in and out. Reading is strict (RFC 8259 only: no comments, no trailing commas,
// no byte-order mark, one value with white space around it); writing has two layouts that
// share one escaping table.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace kestrova::json {

// How deep arrays and objects may nest in any text read; deeper input counts as unreadable.
// Readers and writers of values walk them recursively, so the bound keeps a hostile text
// from exhausting the stack.
inline constexpr std::size_t JSON_MAX_NESTING = 512;

// Objects the code assembles list their keys in byte order.
using Value = nlohmann::json;
// Records whose members keep their declared order.
using OrderedValue = nlohmann::ordered_json;

// Parses one JSON value. A key given twice in an object keeps the later member. An escaped
// lone surrogate fails, as does nesting deeper than JSON_MAX_NESTING.
Result<Value> parse(std::string_view text);

// Parses one JSON value keeping every object member in document order, including a key
// given twice (both members stay, the earlier first). Readers of records use this to
// refuse a field named twice while still letting a later map entry win.
// A string holding an escaped lone surrogate is kept, with that code unit as its three
// generalised UTF-8 bytes: such a string is well-formed JSON, but not text a record may
// keep, so record readers refuse it where they keep it (holds_lone_surrogate) and skip it
// in members they skip.
Result<OrderedValue> parse_document(std::string_view text);

// Whether a string read by parse_document held an escaped lone surrogate.
bool holds_lone_surrogate(std::string_view text);

// Reading a large document without building it whole: only the values at chosen member paths
// are built, each handed over as soon as it is complete, while the rest is checked and
// dropped. Accepts and refuses exactly what parse does, with the same texts.
struct Selection {
    // Member names from the root object down to the value.
    std::vector<std::string> path;
    // Elements: an array there is handed over element by element, an object element reduced
    // to `members` (a member given twice keeps the later); anything else there is handed over
    // whole. Whole: the value is handed over as it is.
    enum class Mode { Elements, Whole } mode = Mode::Whole;
    std::vector<std::string> members;
};

enum class Found {
    ArrayStart,  // an array of an Elements selection begins; its elements follow
    Element,     // one element of it
    Whole,       // the whole value (a Whole selection, or an Elements one that is no array)
};

// Called in document order. A path met twice in one object (a key given twice) is handed
// over twice, so a caller that lets the later win starts again at its ArrayStart or Whole.
using OnFound = std::function<void(std::size_t selection, Found what, Value value)>;

Result<void> parse_selected(std::string_view text, const std::vector<Selection>& selections, const OnFound& found);

enum class Layout {
    // One line, no white space at all.
    Compact,
    // Two-space indent, `"key": value`, empty arrays and objects as [] and {}, members and
    // elements on lines of their own, no line break after the last character.
    File,
};

// One value already written in the compact layout: a result too large to hold as a tree is
// written as it is assembled.
struct Text {
    std::string text;
};

// Appends `text` as a JSON string, quoted and escaped exactly as write() does. `text` must be
// valid UTF-8 (every string the parsers give is).
void append_string(std::string& out, std::string_view text);
// How many bytes append_string adds for `text`.
std::size_t written_string_size(std::string_view text);

// Writes a value. Strings are escaped the same way in both layouts: quotation mark and
// reverse solidus with a backslash, \b \t \n \f \r for their characters, other characters
// below U+0020 as \u00XX with lower-case hex digits, everything else (the solidus, U+007F,
// non-ASCII) as its UTF-8 bytes. Fails only for a string that is not valid UTF-8.
Result<std::string> write(const Value& value, Layout layout = Layout::Compact);
Result<std::string> write(const OrderedValue& value, Layout layout = Layout::Compact);

// Writes a value in the compact layout, as write() does, but never fails: each byte of a
// string that is not valid UTF-8 is written as U+FFFD. For text that comes from elsewhere and
// must still reach its reader.
std::string write_lossy(const Value& value);
std::string write_lossy(const OrderedValue& value);

}  // namespace kestrova::json
