#pragma once

// A value or one error text. GCC 12 has no std::expected; this keeps its shape so that
// the switch later is mechanical. A caller that must tell failures apart gets an error type
// of its own: failure() hands it over, error() reads its `message` where it has one.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrova {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(m_data).message; }
    // The error itself, to hand on unchanged: `if (!read) return read.failure();`
    const E& failure() const { return std::get<1>(m_data); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> m_data;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_error(std::move(error)) {}

    bool has_value() const { return !m_error.has_value(); }
    explicit operator bool() const { return has_value(); }
    const std::string& error() const { return m_error->message; }
    const E& failure() const { return *m_error; }

private:
    std::optional<E> m_error;
};

}  // namespace kestrova
