#include "host/gtk/message_dialogs.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "host/gtk/signal.h"

namespace kestrova::host::gtk {

namespace {

// Response ids of the two buttons; every other response (the window closed, Escape) is no
// answer.
constexpr gint CANCEL_RESPONSE = 1;
constexpr gint CONFIRM_RESPONSE = 2;

// Owned by the dialog's response handler and freed with it, answered or not.
struct PendingAnswer {
    AnswerHandler answered;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    // Taken out first: destroying the dialog frees `pending`.
    AnswerHandler answered = std::move(pending->answered);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (!answered) {
        return;
    }
    if (response == CONFIRM_RESPONSE) {
        answered(DialogButton::Confirm);
    } else if (response == CANCEL_RESPONSE) {
        answered(DialogButton::Cancel);
    } else {
        answered(std::nullopt);
    }
}

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
    // Taken out first: destroying the dialog frees the handler's holder.
    ClosedHandler closed = std::move(*static_cast<ClosedHandler*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (closed) {
        closed();
    }
}

// Message texts may carry long runs without spaces (links); they wrap anywhere rather than
// widen the dialog past the screen.
void wrap_anywhere(GtkWidget* widget, gpointer) {
    if (GTK_IS_LABEL(widget)) {
        gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
    }
}

void show_information(const Message& message, ClosedHandler closed) {
    // The text goes in as an argument, never as a format, and is not read as markup.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                               message.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
    gtk_container_foreach(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                          &wrap_anywhere, nullptr);
    connect_signal(dialog, "response", &on_message_response, std::make_unique<ClosedHandler>(std::move(closed)));
    gtk_widget_show_all(dialog);
}

void show_question(const Question& question, AnswerHandler answered) {
    // The message goes in as an argument, never as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                               question.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    // Labels are taken as they are, without mnemonics.
    GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "", CANCEL_RESPONSE);
    gtk_button_set_use_underline(GTK_BUTTON(cancel), FALSE);
    gtk_button_set_label(GTK_BUTTON(cancel), question.cancel.c_str());
    GtkWidget* confirm = gtk_dialog_add_button(GTK_DIALOG(dialog), "", CONFIRM_RESPONSE);
    gtk_button_set_use_underline(GTK_BUTTON(confirm), FALSE);
    gtk_button_set_label(GTK_BUTTON(confirm), question.confirm.c_str());
    connect_signal(dialog, "response", &on_response,
                   std::make_unique<PendingAnswer>(PendingAnswer{std::move(answered)}));
    gtk_widget_show_all(dialog);
}

}  // namespace

void MessageDialogs::show_message(Message message, ClosedHandler closed) {
    m_loop.post([message = std::move(message), closed = std::move(closed)]() mutable {
        show_information(message, std::move(closed));
    });
}

void MessageDialogs::ask(Question question, AnswerHandler answered) {
    m_loop.post([question = std::move(question), answered = std::move(answered)]() mutable {
        show_question(question, std::move(answered));
    });
}

}  // namespace kestrova::host::gtk
