#pragma once

// The dialog service on GTK message dialogs: each question or message is a dialog of its own
// with no owner window, shown on the main loop without blocking anyone.

#include "host/dialogs.h"
#include "host/host.h"

namespace kestrova::host::gtk {

class MessageDialogs final : public Dialogs {
public:
    // `host` runs the dialogs on its main loop and outlives this service.
    explicit MessageDialogs(MainLoop& loop) : m_loop(loop) {}

    void ask(Question question, AnswerHandler answered) override;
    void show_message(Message message, ClosedHandler closed) override;

private:
    MainLoop& m_loop;
};

}  // namespace kestrova::host::gtk
