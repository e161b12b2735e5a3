/*
 * Records each question and message under one mutex and queues its handler, so dialogs stay open
 * in arrival order until the test answers, drops or dismisses the oldest. Questions and their
 * handlers are kept apart: m_asked keeps every question ever asked, while m_open holds only
 * pending handlers, so asked() only grows but open_count() falls as dialogs close. A handler is
 * popped under the lock and run after it is released, so it may ask or show again without
 * deadlocking. Both ask and show_message notify the condition variable that wait_for_message
 * watches.
 */
#include "host/fake/fake_dialogs.h"

#include <utility>

namespace kestrova::host::fake {

void FakeDialogs::ask(Question question, AnswerHandler answered) {
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back(std::move(question));
        m_open.push_back(std::move(answered));
    }
    m_asked_signal.notify_all();
}

std::vector<Question> FakeDialogs::asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
}

std::size_t FakeDialogs::open_count() const {
    std::lock_guard lock(m_mutex);
    return m_open.size();
}

std::optional<AnswerHandler> FakeDialogs::take_oldest() {
    std::lock_guard lock(m_mutex);
    if (m_open.empty()) {
        return std::nullopt;
    }
    AnswerHandler handler = std::move(m_open.front());
    m_open.pop_front();
    return handler;
}

// An empty handler still counts as an answered dialog: the result is true whenever one was open.
bool FakeDialogs::answer(std::optional<DialogButton> answer) {
    auto handler = take_oldest();
    if (!handler) {
        return false;
    }
    // Called outside the lock: the handler may ask again.
    if (*handler) {
        (*handler)(answer);
    }
    return true;
}

bool FakeDialogs::drop() { return take_oldest().has_value(); }

void FakeDialogs::show_message(Message message, ClosedHandler closed) {
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
        m_open_messages.push_back(std::move(closed));
    }
    m_asked_signal.notify_all();
}

std::vector<Message> FakeDialogs::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::size_t FakeDialogs::open_messages() const {
    std::lock_guard lock(m_mutex);
    return m_open_messages.size();
}

// Counts every message ever shown, not just open ones, so a dismissed message still satisfies the
// wait; ask also wakes it, but the predicate rechecks the message count.
bool FakeDialogs::wait_for_message(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_asked_signal.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
}

bool FakeDialogs::dismiss_message() {
    ClosedHandler closed;
    {
        std::lock_guard lock(m_mutex);
        if (m_open_messages.empty()) {
            return false;
        }
        closed = std::move(m_open_messages.front());
        m_open_messages.pop_front();
    }
    // Called outside the lock: the handler may show another message.
    if (closed) {
        closed();
    }
    return true;
}

}  // namespace kestrova::host::fake
