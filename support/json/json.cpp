#include "support/json/json.h"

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

constexpr std::string_view kBomMessage = "byte-order mark before the value";

// Builds an ordered_json tree from parser events, appending object members to the
// underlying vector directly so that a key given twice keeps both members.
class DocumentBuilder {
public:
    using number_integer_t = OrderedValue::number_integer_t;
    using number_unsigned_t = OrderedValue::number_unsigned_t;
    using number_float_t = OrderedValue::number_float_t;
    using string_t = OrderedValue::string_t;
    using binary_t = OrderedValue::binary_t;

    explicit DocumentBuilder(OrderedValue& root) : m_root(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(number_integer_t value) { return place(value); }
    bool number_unsigned(number_unsigned_t value) { return place(value); }
    bool number_float(number_float_t value, const string_t&) { return place(value); }
    bool string(string_t& value) { return place(std::move(value)); }
    bool binary(binary_t& value) { return place(OrderedValue::binary(std::move(value))); }

    bool start_object(std::size_t) {
        m_stack.push_back(slot(OrderedValue(nlohmann::detail::value_t::object)));
        return true;
    }
    bool key(string_t& name) {
        auto& members = static_cast<OrderedValue::object_t::Container&>(
            m_stack.back()->get_ref<OrderedValue::object_t&>());
        members.emplace_back(std::move(name), nullptr);
        m_member = &members.back().second;
        return true;
    }
    bool end_object() {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        m_stack.push_back(slot(OrderedValue(nlohmann::detail::value_t::array)));
        return true;
    }
    bool end_array() {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        m_error = library_message(error);
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    template <class V>
    bool place(V&& value) {
        slot(OrderedValue(std::forward<V>(value)));
        return true;
    }

    // Puts a value where the parser is: the root, the next array element, or the member
    // whose key came last.
    OrderedValue* slot(OrderedValue value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        OrderedValue* parent = m_stack.back();
        if (parent->is_array()) {
            auto& elements = parent->get_ref<OrderedValue::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    OrderedValue& m_root;
    std::vector<OrderedValue*> m_stack;
    OrderedValue* m_member = nullptr;
    std::string m_error;
};

template <class J>
Result<std::string> write_value(const J& value, Layout layout) {
    try {
        return value.dump(layout == Layout::File ? 2 : -1, ' ', false, nlohmann::detail::error_handler_t::strict);
    } catch (const std::exception& error) {
        return make_error(library_message(error));
    }
}

}  // namespace

Result<Value> parse(std::string_view text) {
    if (starts_with_bom(text)) return make_error(std::string(kBomMessage));
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const std::exception& error) {
        return make_error(library_message(error));
    }
}

Result<OrderedValue> parse_document(std::string_view text) {
    if (starts_with_bom(text)) return make_error(std::string(kBomMessage));
    OrderedValue root;
    DocumentBuilder builder(root);
    try {
        if (!OrderedValue::sax_parse(text.begin(), text.end(), &builder)) return make_error(builder.error());
    } catch (const std::exception& error) {
        return make_error(library_message(error));
    }
    return root;
}

Result<std::string> write(const Value& value, Layout layout) { return write_value(value, layout); }
Result<std::string> write(const OrderedValue& value, Layout layout) { return write_value(value, layout); }

}  // namespace kestrova::json
