#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrova::runtime {

namespace detail {

template <typename T>
struct OneShotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool closed = false;  // a value was sent, or every sender is gone
};

// Closes the channel when the last copy of a sender goes away without sending, so that a
// waiting receiver wakes up instead of hanging on a task that was dropped.
template <typename T>
struct SenderToken {
    std::shared_ptr<OneShotState<T>> state;
    explicit SenderToken(std::shared_ptr<OneShotState<T>> s) : state(std::move(s)) {}
    SenderToken(const SenderToken&) = delete;
    SenderToken& operator=(const SenderToken&) = delete;
    ~SenderToken() {
        std::lock_guard lock(state->mutex);
        state->closed = true;
        state->ready.notify_all();
    }
};

}  // namespace detail

// The sending half of a one-shot channel. Copyable so that it fits in std::function; only
// the first send counts.
template <typename T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : m_token(std::make_shared<detail::SenderToken<T>>(std::move(state))) {}

    // Returns false when a value was already sent.
    bool send(T value) const {
        auto& state = *m_token->state;
        std::lock_guard lock(state.mutex);
        if (state.value || state.closed) {
            return false;
        }
        state.value.emplace(std::move(value));
        state.closed = true;
        state.ready.notify_all();
        return true;
    }

private:
    std::shared_ptr<detail::SenderToken<T>> m_token;
};

// The receiving half. wait() blocks the calling thread, so the main thread must never call
// it for a value that a worker produces.
template <typename T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : m_state(std::move(state)) {}

    // The sent value, or nothing when every sender was dropped without sending.
    std::optional<T> wait() {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return m_state->closed; });
        return std::exchange(m_state->value, std::nullopt);
    }

    // The value if it is already there; does not block.
    std::optional<T> try_take() {
        std::lock_guard lock(m_state->mutex);
        return std::exchange(m_state->value, std::nullopt);
    }

private:
    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace kestrova::runtime
