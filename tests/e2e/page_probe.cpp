// The real program with one addition, for the page tests and the screenshot script: each line
// on standard input, a view label, a tab and a script, is evaluated in that view. What a script
// finds it reports to the test workspace, which the test then reads. The line "@dialogs" asks
// for the message dialogs open now instead: one line on standard output, a JSON array of their
// {"title", "text"}.

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "host/gtk/gtk_host.h"
#include "src/app/app.h"

namespace {

void print_message_dialogs() {
    nlohmann::json dialogs = nlohmann::json::array();
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            continue;
        }
        gchar* text = nullptr;
        g_object_get(item->data, "text", &text, nullptr);
        const gchar* title = gtk_window_get_title(GTK_WINDOW(item->data));
        dialogs.push_back({{"title", title ? title : ""}, {"text", text ? text : ""}});
        g_free(text);
    }
    g_list_free(windows);
    std::printf("%s\n", dialogs.dump().c_str());
    std::fflush(stdout);
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* host = static_cast<kestrova::host::Host*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        return G_SOURCE_REMOVE;
    }
    if (line == nullptr) {
        return G_SOURCE_CONTINUE;
    }
    std::string text(line, length);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const auto tab = text.find('\t');
    if (text == "@dialogs") {
        print_message_dialogs();
    } else if (tab != std::string::npos) {
        (void)host->evaluate_script(text.substr(0, tab), text.substr(tab + 1));
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    return kestrova::app_main(
        argc, argv,
        [](kestrova::host::HostConfig config) {
            auto made = kestrova::host::gtk::create_host(std::move(config));
            if (made) {
                GIOChannel* input = g_io_channel_unix_new(0);
                g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_input, made->get());
                g_io_channel_unref(input);
            }
            return made;
        },
        &kestrova::host::gtk::make_single_instance);
}
