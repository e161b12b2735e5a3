#include "host/gtk/downloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "host/download_name.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/signal.h"
#include "host/gtk/views.h"

namespace kestrova::host::gtk {

namespace {

// One download in flight, kept with it until it finishes.
struct DownloadEntry {
    SharedHost* host = nullptr;
    std::weak_ptr<bool> alive;
    std::string view;
    bool failed = false;
    bool refused = false;  // refused by the handler: it hears nothing more of it
    // The empty file made to hold the download's name, removed again when nothing comes of it.
    std::optional<std::string> reserved;
};

std::string request_uri(WebKitDownload* download) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    return uri ? uri : "";
}

std::filesystem::path download_folder() {
    if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        return folder;
    }
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Removes the reserved file when the download left it empty.
void release_reservation(DownloadEntry& state) {
    if (!state.reserved) {
        return;
    }
    struct stat info {};
    if (::lstat(state.reserved->c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
        ::unlink(state.reserved->c_str());
    }
    state.reserved.reset();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* state = static_cast<DownloadEntry*>(data);
    if (state->alive.expired()) {
        state->refused = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    // The name comes from the server: one safe component, never the name of a file already
    // there. Where no name can be reserved, the plain one is given and the handler's check of
    // the folder, or the download itself, fails.
    const std::filesystem::path folder = download_folder();
    // A home without its download folder gets one, as browsers do; where it cannot be made, the
    // handler's check of the folder reports the download as failed.
    std::error_code not_made;
    std::filesystem::create_directories(folder, not_made);
    const std::string name = safe_download_name(suggested ? suggested : "");
    std::filesystem::path path = folder / name;
    if (auto reserved = reserve_download_path(folder, name)) {
        path = *reserved;
        state->reserved = path.string();
        webkit_download_set_allow_overwrite(download, TRUE);
    }
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    webkit_download_set_destination(download, uri.get());

    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Requested;
    event.url = request_uri(download);
    event.path = path.string();
    if (auto allowed = state->host->report_download(state->view, event); allowed && !*allowed) {
        state->refused = true;
        webkit_download_cancel(download);
        release_reservation(*state);
    }
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) { static_cast<DownloadEntry*>(data)->failed = true; }

void on_download_finished(WebKitDownload* download, gpointer data) {
    auto* state = static_cast<DownloadEntry*>(data);
    if (state->failed) {
        release_reservation(*state);
    }
    if (state->refused || state->alive.expired()) {
        return;
    }
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Finished;
    event.url = request_uri(download);
    if (const gchar* destination = webkit_download_get_destination(download)) {
        GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
        if (path) {
            event.path = std::string(path.get());
        }
    }
    event.success = !state->failed;
    (void)state->host->report_download(state->view, event);
}

struct Follower {
    SharedHost* host;
    std::weak_ptr<bool> alive;
};

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* follower = static_cast<Follower*>(data);
    WebKitWebView* widget = webkit_download_get_web_view(download);
    const char* label = widget ? view_label_of(widget) : nullptr;
    if (!label) {
        return;
    }
    auto* state = new DownloadEntry{follower->host, follower->alive, label, false, false, std::nullopt};
    g_object_set_data_full(G_OBJECT(download), "kestrova-download", state,
                           [](gpointer p) { delete static_cast<DownloadEntry*>(p); });
    connect_signal(download, "decide-destination", &on_decide_destination, state);
    connect_signal(download, "failed", &on_download_failed, state);
    connect_signal(download, "finished", &on_download_finished, state);
}

}  // namespace

gulong follow_downloads(WebKitWebContext* context, SharedHost& host, std::weak_ptr<bool> alive) {
    return connect_signal(context, "download-started", &on_download_started,
                          std::make_unique<Follower>(Follower{&host, std::move(alive)}));
}

}  // namespace kestrova::host::gtk
