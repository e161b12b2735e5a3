#pragma once

// The dialog service: questions the program asks the user, and messages it tells them, each in
// a window of its own, without blocking whoever asks.

#include <functional>
#include <optional>
#include <string>

namespace kestrova::host {

// A question with two buttons; no icon and no owner window.
struct Question {
    std::string title;
    std::string message;
    std::string confirm;  // label of the button that says yes
    std::string cancel;   // label of the button that says no
};

enum class DialogButton { Confirm, Cancel };

// Called once on the main thread with the button pressed, or nothing when the dialog was
// closed another way. When the dialog goes away without an answer at all (the program is
// ending), the handler is dropped without being called.
using AnswerHandler = std::function<void(std::optional<DialogButton> answer)>;

// An information message with one OK button; no owner window.
struct Message {
    std::string title;
    std::string text;  // shown as it stands: plain text, never markup
};

// Called once on the main thread when the message goes away (OK, or closed another way); when
// the program ends first, it is dropped without being called.
using ClosedHandler = std::function<void()>;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Any thread. Shows the question and returns at once.
    virtual void ask(Question question, AnswerHandler answered) = 0;
    // Any thread. Shows the message and returns at once; `closed` may be empty.
    virtual void show_message(Message message, ClosedHandler closed) = 0;
};

}  // namespace kestrova::host
