// The real program with one addition, for the page tests and the screenshot script: each line
// on standard input, a view label, a tab and a script, is evaluated in that view. What a script
// finds it reports to the test workspace, which the test then reads.

#include <glib.h>

#include <string>

#include "host/gtk/gtk_host.h"
#include "src/core/app.h"

namespace {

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
    if (tab != std::string::npos) {
        (void)host->evaluate_script(text.substr(0, tab), text.substr(tab + 1));
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    return kestrova::app_main(argc, argv, [](kestrova::host::HostConfig config) {
        auto made = kestrova::host::gtk::create_host(std::move(config));
        if (made) {
            GIOChannel* input = g_io_channel_unix_new(0);
            g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_input, made->get());
            g_io_channel_unref(input);
        }
        return made;
    });
}
