#pragma once

// The dialog service: questions the program asks the user in a window of their own, without
// blocking whoever asks.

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

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Any thread. Shows the question and returns at once.
    virtual void ask(Question question, AnswerHandler answered) = 0;
};

}  // namespace kestrova::host
