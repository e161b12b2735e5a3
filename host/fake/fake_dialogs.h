#pragma once

// An in-memory dialog service for tests: the questions asked and the messages shown, kept
// open until the test answers or dismisses them (on its own thread, which stands for the main
// thread), closes them, or drops them unanswered.

#include "host/dialogs.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrova::host::fake {

class FakeDialogs final : public Dialogs {
public:
    void ask(Question question, AnswerHandler answered) override;
    void show_message(Message message, ClosedHandler closed) override;

    // Every question asked, in order.
    std::vector<Question> asked() const;
    std::size_t open_count() const;
    // The oldest open dialog is answered with a button, or closed without one (nullopt).
    // False when none is open.
    bool answer(std::optional<DialogButton> answer);
    // The oldest open dialog goes away without any answer. False when none is open.
    bool drop();

    // Every message shown, in order.
    std::vector<Message> messages() const;
    std::size_t open_messages() const;
    // Waits until at least `count` messages were shown in all, or the time is up.
    bool wait_for_message(std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The oldest open message is closed with its OK button. False when none is open.
    bool dismiss_message();

private:
    std::optional<AnswerHandler> take_oldest();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_asked_signal;
    std::vector<Question> m_asked;
    std::deque<AnswerHandler> m_open;
    std::vector<Message> m_messages;
    std::deque<ClosedHandler> m_open_messages;
};

}  // namespace kestrova::host::fake
