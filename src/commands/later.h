#pragma once

// A command's answer that may come after its body has returned. A body that waits on the user
// returns one that is still open and names the rest of its work; it hands that rest over once
// the user has answered, and the dispatcher runs it as a task and answers the page. No thread
// waits while the question is open.

#include <concepts>
#include <functional>
#include <optional>
#include <utility>

namespace kestrova {

template <typename T>
class Later {
public:
    // The rest of a body: runs on a task worker and gives the answer.
    using Rest = std::function<T()>;
    // Called once, from any thread, with the rest.
    using Resume = std::function<void(Rest rest)>;
    // Runs at once and returns without blocking; it arranges for `resume` to be called once.
    using Wait = std::function<void(Resume resume)>;

    // An answer there already.
    template <typename U>
    requires std::constructible_from<T, U&&> &&(!std::same_as<std::remove_cvref_t<U>, Later>)Later(U&& value)
        : m_value(T(std::forward<U>(value))) {}

    static Later waiting(Wait wait) {
        Later later;
        later.m_wait = std::move(wait);
        return later;
    }

    bool ready() const { return m_value.has_value(); }
    // Only when ready.
    T& value() { return *m_value; }
    // Only when not ready; the caller starts the wait.
    Wait take_wait() { return std::move(m_wait); }

private:
    Later() = default;

    std::optional<T> m_value;
    Wait m_wait;
};

}  // namespace kestrova
