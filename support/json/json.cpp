#include "support/json/json.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::json {
namespace {

// nlohmann prefixes every message with "[json.exception.kind.id] "; the rest is the cause.
std::string library_message(const std::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

// The library skips a UTF-8 byte-order mark silently; config.json must not carry one.
bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

constexpr std::string_view BOM_MESSAGE = "byte-order mark before the value";

std::string too_deep_message() {
    return "arrays and objects nested deeper than " + std::to_string(JSON_MAX_NESTING) + " levels";
}

// Counts open arrays and objects; the parser stops at the first one past the limit.
class NestingLimit {
public:
    bool enter() { return ++m_depth <= JSON_MAX_NESTING; }
    void leave() { --m_depth; }

private:
    std::size_t m_depth = 0;
};

// ---- escaped lone surrogates -------------------------------------------------------------

constexpr bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::optional<unsigned> hex4(std::string_view digits) {
    if (digits.size() < 4) return std::nullopt;
    unsigned value = 0;
    for (char c : digits.substr(0, 4)) {
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

// Code points up to U+FFFF (a lone surrogate included) as one to three bytes, and beyond.
void append_code_point(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The library refuses an escaped lone surrogate outright. parse_document therefore hands it
// the text with each such escape replaced by "\ufffd" (as long, so nothing else moves), and
// decodes the strings that held one itself. Strings are numbered in document order, keys
// included, which is the order the parser reports them in.
struct LoneSurrogates {
    std::string text;
    std::map<std::size_t, std::string> strings;  // string number -> its bytes
};

// Decodes the string whose body (after the opening quotation mark) starts `body`. Returns the
// bytes, the offsets of lone surrogate escapes within `body`, and the body's length; nothing
// when the string is malformed (the parser then reports it).
struct ScannedString {
    std::string bytes;
    std::vector<std::size_t> lone_escapes;
    std::size_t length = 0;
};

std::optional<ScannedString> scan_string(std::string_view body) {
    ScannedString out;
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        if (c == '"') {
            out.length = i;
            return out;
        }
        if (c != '\\') {
            out.bytes += c;
            ++i;
            continue;
        }
        if (i + 1 >= body.size()) return std::nullopt;
        const char escape = body[i + 1];
        if (escape != 'u') {
            static constexpr std::string_view FROM = "\"\\/bfnrt";
            static constexpr std::string_view TO = "\"\\/\b\f\n\r\t";
            const auto at = FROM.find(escape);
            if (at == std::string_view::npos) return std::nullopt;
            out.bytes += TO[at];
            i += 2;
            continue;
        }
        auto unit = hex4(body.substr(i + 2));
        if (!unit) return std::nullopt;
        if (is_high_surrogate(*unit) && body.substr(i + 6, 2) == "\\u") {
            if (auto low = hex4(body.substr(i + 8)); low && is_low_surrogate(*low)) {
                append_code_point(out.bytes, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                i += 12;
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) out.lone_escapes.push_back(i);
        append_code_point(out.bytes, *unit);
        i += 6;
    }
    return std::nullopt;
}

std::optional<LoneSurrogates> find_lone_surrogates(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) return std::nullopt;
    LoneSurrogates found{std::string(text), {}};
    std::size_t number = 0;
    std::size_t i = 0;
    while ((i = text.find('"', i)) != std::string_view::npos) {
        auto scanned = scan_string(text.substr(i + 1));
        if (!scanned) return std::nullopt;
        for (std::size_t offset : scanned->lone_escapes) found.text.replace(i + 1 + offset, 6, "\\ufffd");
        if (!scanned->lone_escapes.empty()) found.strings.emplace(number, std::move(scanned->bytes));
        ++number;
        i += scanned->length + 2;
    }
    if (found.strings.empty()) return std::nullopt;
    return found;
}

// ---- builders ----------------------------------------------------------------------------

// The value types a parser event handler for trees of J names, and the one error it keeps.
template <class J>
class EventTypes {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        m_error = library_message(error);
        return false;
    }

    const std::string& error() const { return m_error; }

protected:
    std::string m_error;
};

// The library's own tree builder behind the nesting limit.
class ValueBuilder : public EventTypes<Value> {
public:
    explicit ValueBuilder(Value& root) : m_dom(root, /*allow_exceptions=*/false) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return m_dom.number_float(value, text); }
    bool string(string_t& value) { return m_dom.string(value); }
    bool binary(binary_t& value) { return m_dom.binary(value); }
    bool start_object(std::size_t size) { return open() && m_dom.start_object(size); }
    bool key(string_t& name) { return m_dom.key(name); }
    bool end_object() {
        m_nesting.leave();
        return m_dom.end_object();
    }
    bool start_array(std::size_t size) { return open() && m_dom.start_array(size); }
    bool end_array() {
        m_nesting.leave();
        return m_dom.end_array();
    }

private:
    bool open() {
        if (m_nesting.enter()) return true;
        m_error = too_deep_message();
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Value> m_dom;
    NestingLimit m_nesting;
};

// Builds an ordered_json tree from parser events keeping every object member, a key given
// twice included. Members and elements of an open container are gathered by value and moved
// into it when it closes: the tree's object container holds const keys, so growing it in
// place would copy every member built so far, deep values and all.
class DocumentBuilder : public EventTypes<OrderedValue> {
public:
    DocumentBuilder(OrderedValue& root, std::map<std::size_t, std::string> lone_surrogate_strings)
        : m_root(root), m_lone_surrogate_strings(std::move(lone_surrogate_strings)) {}

    bool null() { return place(OrderedValue(nullptr)); }
    bool boolean(bool value) { return place(OrderedValue(value)); }
    bool number_integer(number_integer_t value) { return place(OrderedValue(value)); }
    bool number_unsigned(number_unsigned_t value) { return place(OrderedValue(value)); }
    bool number_float(number_float_t value, const string_t&) { return place(OrderedValue(value)); }
    bool string(string_t& value) { return place(OrderedValue(next_string(std::move(value)))); }
    bool binary(binary_t& value) { return place(OrderedValue::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Frame::Kind::Object); }
    bool key(string_t& name) {
        m_frames.back().key = next_string(std::move(name));
        return true;
    }
    bool end_object() {
        Frame frame = close();
        OrderedValue object(nlohmann::detail::value_t::object);
        auto& members = static_cast<OrderedValue::object_t::Container&>(object.get_ref<OrderedValue::object_t&>());
        members.reserve(frame.members.size());
        for (auto& [name, value] : frame.members) members.emplace_back(std::move(name), std::move(value));
        return place(std::move(object));
    }
    bool start_array(std::size_t) { return open(Frame::Kind::Array); }
    bool end_array() {
        Frame frame = close();
        OrderedValue array(nlohmann::detail::value_t::array);
        array.get_ref<OrderedValue::array_t&>() = std::move(frame.elements);
        return place(std::move(array));
    }

private:
    struct Frame {
        enum class Kind { Object, Array };
        Kind kind;
        std::vector<std::pair<std::string, OrderedValue>> members;
        OrderedValue::array_t elements;
        std::string key;  // name of the member whose value comes next
    };

    bool open(Frame::Kind kind) {
        if (!m_nesting.enter()) {
            m_error = too_deep_message();
            return false;
        }
        m_frames.push_back(Frame{kind, {}, {}, {}});
        return true;
    }

    Frame close() {
        m_nesting.leave();
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        return frame;
    }

    // Puts a value where the parser is: the root, the next element or the pending member.
    bool place(OrderedValue value) {
        if (m_frames.empty()) {
            m_root = std::move(value);
        } else if (Frame& frame = m_frames.back(); frame.kind == Frame::Kind::Object) {
            frame.members.emplace_back(std::move(frame.key), std::move(value));
        } else {
            frame.elements.push_back(std::move(value));
        }
        return true;
    }

    // The parser's text for the next string, or this builder's own decoding when it held a
    // lone surrogate.
    std::string next_string(std::string parsed) {
        auto own = m_lone_surrogate_strings.find(m_strings_seen++);
        return own == m_lone_surrogate_strings.end() ? std::move(parsed) : std::move(own->second);
    }

    OrderedValue& m_root;
    std::map<std::size_t, std::string> m_lone_surrogate_strings;
    std::size_t m_strings_seen = 0;
    std::vector<Frame> m_frames;
    NestingLimit m_nesting;
};

// Hands over the selected values of a document as the parser reports it, building nothing
// else. A value being built ("capture") takes every event until it is complete; containers
// outside any capture are tracked by role only.
class SelectingReader : public EventTypes<Value> {
public:
    SelectingReader(const std::vector<Selection>& selections, const OnFound& found)
        : m_selections(selections), m_found(found) {}

    // Inside a capture a plain value is one of its members or elements.
    bool null() { return m_capture ? m_capture->dom.null() : scalar(Value(nullptr)); }
    bool boolean(bool value) { return m_capture ? m_capture->dom.boolean(value) : scalar(Value(value)); }
    bool number_integer(number_integer_t value) {
        return m_capture ? m_capture->dom.number_integer(value) : scalar(Value(value));
    }
    bool number_unsigned(number_unsigned_t value) {
        return m_capture ? m_capture->dom.number_unsigned(value) : scalar(Value(value));
    }
    bool number_float(number_float_t value, const string_t& text) {
        return m_capture ? m_capture->dom.number_float(value, text) : scalar(Value(value));
    }
    bool string(string_t& value) { return m_capture ? m_capture->dom.string(value) : scalar(Value(std::move(value))); }
    bool binary(binary_t& value) {
        return m_capture ? m_capture->dom.binary(value) : scalar(Value::binary(std::move(value)));
    }

    bool start_object(std::size_t size) { return open(true, size); }
    bool start_array(std::size_t size) { return open(false, size); }
    bool key(string_t& name) {
        if (m_capture) return m_capture->dom.key(name);
        m_frames.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }

private:
    enum class Role {
        Skipped,   // nothing in it is selected
        OnPath,    // an object on the way to a selected value; `path` leads to it
        Elements,  // the array of an Elements selection
        Reduced,   // an object element of it, gathering the kept members into `reduced`
    };
    struct Frame {
        Role role;
        std::size_t selection = 0;
        std::vector<std::string> path;
        std::string key;
        Value reduced;
    };
    // Where a captured value goes once complete.
    enum class Into { Whole, Element, Member };
    struct Capture {
        explicit Capture(Into into, std::size_t selection, std::string member)
            : into(into), selection(selection), member(std::move(member)), dom(root, false) {}
        Into into;
        std::size_t selection;
        std::string member;
        Value root;
        nlohmann::detail::json_sax_dom_parser<Value> dom;
        std::size_t depth = 0;
    };

    // What becomes of the value that starts now.
    struct Decision {
        enum class Kind { Skip, OnPath, Elements, Reduce, Capture } kind = Kind::Skip;
        std::size_t selection = 0;
        Into into = Into::Whole;
        std::string member;
        std::vector<std::string> path;
    };

    Decision decide(bool is_object, bool is_array) {
        Decision decision;
        if (m_frames.empty()) {
            if (is_object) decision.kind = Decision::Kind::OnPath;
            return decision;
        }
        Frame& frame = m_frames.back();
        switch (frame.role) {
        case Role::Skipped: return decision;
        case Role::Elements:
            decision.selection = frame.selection;
            if (is_object) {
                decision.kind = Decision::Kind::Reduce;
            } else {
                decision.kind = Decision::Kind::Capture;
                decision.into = Into::Element;
            }
            return decision;
        case Role::Reduced: {
            const auto& members = m_selections[frame.selection].members;
            if (std::find(members.begin(), members.end(), frame.key) != members.end()) {
                decision.kind = Decision::Kind::Capture;
                decision.into = Into::Member;
                decision.selection = frame.selection;
                decision.member = frame.key;
            }
            return decision;
        }
        case Role::OnPath: break;
        }
        std::vector<std::string> path = frame.path;
        path.push_back(frame.key);
        for (std::size_t i = 0; i < m_selections.size(); ++i) {
            const auto& wanted = m_selections[i].path;
            if (wanted == path) {
                decision.selection = i;
                if (m_selections[i].mode == Selection::Mode::Elements && is_array) {
                    decision.kind = Decision::Kind::Elements;
                } else {
                    decision.kind = Decision::Kind::Capture;
                    decision.into = Into::Whole;
                }
                return decision;
            }
            if (is_object && wanted.size() > path.size() && std::equal(path.begin(), path.end(), wanted.begin())) {
                decision.kind = Decision::Kind::OnPath;
            }
        }
        if (decision.kind == Decision::Kind::OnPath) decision.path = std::move(path);
        return decision;
    }

    bool scalar(Value value) {
        Decision decision = decide(false, false);
        if (decision.kind != Decision::Kind::Capture) return true;
        deliver(decision.into, decision.selection, decision.member, std::move(value));
        return true;
    }

    bool open(bool is_object, std::size_t size) {
        if (!m_nesting.enter()) {
            m_error = too_deep_message();
            return false;
        }
        if (m_capture) {
            ++m_capture->depth;
            return is_object ? m_capture->dom.start_object(size) : m_capture->dom.start_array(size);
        }
        Decision decision = decide(is_object, !is_object);
        switch (decision.kind) {
        case Decision::Kind::Capture:
            m_capture = std::make_unique<Capture>(decision.into, decision.selection, std::move(decision.member));
            m_capture->depth = 1;
            return is_object ? m_capture->dom.start_object(size) : m_capture->dom.start_array(size);
        case Decision::Kind::OnPath:
            m_frames.push_back(Frame{Role::OnPath, 0, std::move(decision.path), {}, {}});
            return true;
        case Decision::Kind::Elements:
            m_found(decision.selection, Found::ArrayStart, Value());
            m_frames.push_back(Frame{Role::Elements, decision.selection, {}, {}, {}});
            return true;
        case Decision::Kind::Reduce:
            m_frames.push_back(Frame{Role::Reduced, decision.selection, {}, {}, Value::object()});
            return true;
        case Decision::Kind::Skip: m_frames.push_back(Frame{Role::Skipped, 0, {}, {}, {}}); return true;
        }
        return true;
    }

    bool close(bool is_object) {
        m_nesting.leave();
        if (m_capture) {
            --m_capture->depth;
            const bool ok = is_object ? m_capture->dom.end_object() : m_capture->dom.end_array();
            return ok && finish_if_complete();
        }
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.role == Role::Reduced) m_found(frame.selection, Found::Element, std::move(frame.reduced));
        return true;
    }

    bool finish_if_complete() {
        if (m_capture->depth != 0) return true;
        std::unique_ptr<Capture> done = std::move(m_capture);
        deliver(done->into, done->selection, done->member, std::move(done->root));
        return true;
    }

    void deliver(Into into, std::size_t selection, const std::string& member, Value value) {
        switch (into) {
        case Into::Whole: m_found(selection, Found::Whole, std::move(value)); break;
        case Into::Element: m_found(selection, Found::Element, std::move(value)); break;
        case Into::Member: m_frames.back().reduced[member] = std::move(value); break;
        }
    }

    const std::vector<Selection>& m_selections;
    const OnFound& m_found;
    std::vector<Frame> m_frames;
    std::unique_ptr<Capture> m_capture;
    NestingLimit m_nesting;
};

// Hands over a string's escaped form piece by piece, in order: one escape table for both the
// writer and the size it will write.
template <class Piece>
void for_each_escaped_piece(std::string_view text, Piece&& piece) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (const char& c : text) {
        switch (c) {
        case '"': piece("\\\""); break;
        case '\\': piece("\\\\"); break;
        case '\b': piece("\\b"); break;
        case '\t': piece("\\t"); break;
        case '\n': piece("\\n"); break;
        case '\f': piece("\\f"); break;
        case '\r': piece("\\r"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                const char escaped[] = {'\\',
                                        'u',
                                        '0',
                                        '0',
                                        HEX[static_cast<unsigned char>(c) >> 4],
                                        HEX[static_cast<unsigned char>(c) & 0xF]};
                piece(std::string_view(escaped, sizeof escaped));
            } else {
                piece(std::string_view(&c, 1));
            }
        }
    }
}

template <class J>
Result<std::string> write_value(const J& value, Layout layout) {
    try {
        return value.dump(layout == Layout::File ? 2 : -1, ' ', false, nlohmann::detail::error_handler_t::strict);
    } catch (const std::exception& error) {
        return make_error(library_message(error));
    }
}

template <class J>
std::string write_replacing(const J& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

Result<Value> parse(std::string_view text) {
    if (starts_with_bom(text)) return make_error(std::string(BOM_MESSAGE));
    Value root;
    ValueBuilder builder(root);
    try {
        if (!Value::sax_parse(text.begin(), text.end(), &builder)) return make_error(builder.error());
    } catch (const std::exception& error) {
        return make_error(library_message(error));
    }
    return root;
}

Result<OrderedValue> parse_document(std::string_view text) {
    if (starts_with_bom(text)) return make_error(std::string(BOM_MESSAGE));
    auto lone = find_lone_surrogates(text);
    if (lone) text = lone->text;
    OrderedValue root;
    DocumentBuilder builder(root, lone ? std::move(lone->strings) : std::map<std::size_t, std::string>{});
    try {
        if (!OrderedValue::sax_parse(text.begin(), text.end(), &builder)) return make_error(builder.error());
    } catch (const std::exception& error) {
        return make_error(library_message(error));
    }
    return root;
}

Result<void> parse_selected(std::string_view text, const std::vector<Selection>& selections, const OnFound& found) {
    if (starts_with_bom(text)) return make_error(std::string(BOM_MESSAGE));
    SelectingReader reader(selections, found);
    try {
        if (!Value::sax_parse(text.begin(), text.end(), &reader)) return make_error(reader.error());
    } catch (const std::exception& error) {
        return make_error(library_message(error));
    }
    return {};
}

bool holds_lone_surrogate(std::string_view text) {
    // Every other string the parser gives is well-formed UTF-8, where 0xED never precedes a
    // byte above 0x9F.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return true;
    }
    return false;
}

void append_string(std::string& out, std::string_view text) {
    out += '"';
    for_each_escaped_piece(text, [&out](std::string_view piece) { out += piece; });
    out += '"';
}

std::size_t written_string_size(std::string_view text) {
    std::size_t size = 2;
    for_each_escaped_piece(text, [&size](std::string_view piece) { size += piece.size(); });
    return size;
}

Result<std::string> write(const Value& value, Layout layout) { return write_value(value, layout); }
Result<std::string> write(const OrderedValue& value, Layout layout) { return write_value(value, layout); }

// Nothing but a string that is not UTF-8 makes the strict write fail, and here that is replaced.
std::string write_lossy(const Value& value) { return write_replacing(value); }
std::string write_lossy(const OrderedValue& value) { return write_replacing(value); }

}  // namespace kestrova::json
