/*
 * Decides whether a download the site view starts may go ahead, and reports each download's
 * outcome to every page. A request whose target folder cannot be opened for listing is refused and
 * reported at once as "denied" or "failed"; an allowed request has its destination queued under
 * its URL in the view's DownloadDestinations. When a download finishes, the oldest queued
 * destination for that URL is taken back and reported as the path if the finish event carries
 * none. Every DownloadDestinations method takes the map's mutex, so calls from different threads
 * do not race on it.
 */
#include "src/desktop/downloads.h"

#include <dirent.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <utility>

#include "support/diagnostics.h"
#include "support/json/json.h"
#include "support/text/utf8.h"

namespace kestrova {

namespace {

// Denied is chosen only when opendir fails with EACCES or EPERM; any other error is Failed.
enum class FolderCheck { Listable, Denied, Failed };

// Opening the listing is enough; nothing is read.
FolderCheck check_folder(const std::filesystem::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing) {
        ::closedir(listing);
        return FolderCheck::Listable;
    }
    // errno is read straight after opendir fails, before any other call can change it.
    return errno == EACCES || errno == EPERM ? FolderCheck::Denied : FolderCheck::Failed;
}

// Returns the handler's verdict. A request with no path, or whose path has no folder part (a bare
// "report.pdf"), is not checked and is allowed. A refused request is reported once and nothing is
// queued for it.
bool on_requested(host::EventSink& events, DownloadDestinations& destinations, const host::DownloadEvent& event) {
    if (event.path) {
        const std::filesystem::path folder = std::filesystem::path(*event.path).parent_path();
        if (!folder.empty()) {
            switch (check_folder(folder)) {
            case FolderCheck::Denied: report_download(events, event.url, "denied", event.path); return false;
            case FolderCheck::Failed: report_download(events, event.url, "failed", event.path); return false;
            case FolderCheck::Listable: break;
            }
        }
    }
    // The destination is queued even when it is nullopt, so each allowed request adds exactly one
    // entry and finishes of one URL are matched to its requests oldest first.
    destinations.push(event.url, event.path);
    return true;
}

void on_finished(host::EventSink& events, DownloadDestinations& destinations, const host::DownloadEvent& event) {
    // The entry is popped even when the event carries its own path, so each finish removes one
    // entry and the queue stays in step. Example: two requests of one URL to A then B; a first
    // finish without a path reports A, the next one B.
    std::optional<std::string> remembered = destinations.pop(event.url);
    const std::optional<std::string>& path = event.path ? event.path : remembered;
    report_download(events, event.url, event.success ? "saved" : "failed", path);
}

}  // namespace

void DownloadDestinations::push(const std::string& url, std::optional<std::string> destination) {
    std::lock_guard lock(m_mutex);
    m_queues[url].push_back(std::move(destination));
}

std::optional<std::string> DownloadDestinations::pop(const std::string& url) {
    std::lock_guard lock(m_mutex);
    auto it = m_queues.find(url);
    if (it == m_queues.end() || it->second.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> destination = std::move(it->second.front());
    it->second.pop_front();
    // Dropping an emptied queue keeps empty() true once nothing is pending and lets pending()
    // answer 0 through the not-found branch.
    if (it->second.empty()) {
        m_queues.erase(it);
    }
    return destination;
}

std::size_t DownloadDestinations::pending(const std::string& url) const {
    std::lock_guard lock(m_mutex);
    auto it = m_queues.find(url);
    return it == m_queues.end() ? 0 : it->second.size();
}

bool DownloadDestinations::empty() const {
    std::lock_guard lock(m_mutex);
    return m_queues.empty();
}

// Every kind other than Requested is handled as a finish; only requests can be refused, so a
// finish always answers true.
bool on_download_event(host::EventSink& events, DownloadDestinations& destinations, const host::DownloadEvent& event) {
    if (event.kind == host::DownloadEvent::Kind::Requested) {
        return on_requested(events, destinations, event);
    }
    on_finished(events, destinations, event);
    return true;
}

void report_download(host::EventSink& events, std::string_view url, std::string_view status,
                     const std::optional<std::string>& path) {
    // Name and path start as null; the URL goes through to_valid_utf8 so the writer gets valid
    // UTF-8.
    json::Value report = {{"name", nullptr}, {"path", nullptr}, {"status", status}, {"url", text::to_valid_utf8(url)}};
    if (path) {
        report["path"] = text::to_valid_utf8(*path);
        const std::filesystem::path file_name = std::filesystem::path(*path).filename();
        // A path ending in a separator, such as "/tmp/dir/", has an empty file name, so name stays
        // null while path is set.
        if (!file_name.empty()) {
            report["name"] = text::to_valid_utf8(file_name.string());
        }
    }
    auto payload = json::write(report);
    // A report that cannot be written is printed and dropped; the download itself is not affected.
    if (!payload) {
        print_diagnostic("could not report a download to the page: %s", payload.error().c_str());
        return;
    }
    events.emit_all(DOWNLOAD_EVENT, *payload);
}

void set_site_download_handler(host::Views& views, host::EventSink& events, std::string_view view_label) {
    // Each call makes a fresh map, owned through the shared_ptr captured by the handler. The sink
    // is held by raw pointer, so `events` must outlive the view's handler.
    auto destinations = std::make_shared<DownloadDestinations>();
    host::EventSink* sink = &events;
    // on_site_download: the map lives and dies with the view's handler.
    (void)views.set_download_handler(view_label, [sink, destinations](const host::DownloadEvent& event) {
        return on_download_event(*sink, *destinations, event);
    });
}

}  // namespace kestrova
