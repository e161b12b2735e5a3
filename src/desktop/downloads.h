#pragma once

// Downloads the workspace page starts in the site view. The web view saves them where it
// chooses; the shell refuses one whose folder it may not list, and tells every page how each
// ended ("desktop://download").

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/shell_names.h"

namespace kestrova {

// Where the downloads of each URL go, oldest first, from request to end. One per site view.
class DownloadDestinations {
public:
    void push(const std::string& url, std::optional<std::string> destination);
    // The oldest destination of `url`; the URL is forgotten once it has none left.
    std::optional<std::string> pop(const std::string& url);
    std::size_t pending(const std::string& url) const;
    bool empty() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<std::optional<std::string>>, std::less<>> m_queues;
};

// The handler's answer to a request: whether the download may go ahead.
bool on_download_event(host::EventSink& events, DownloadDestinations& destinations, const host::DownloadEvent& event);

// Tells every page: {"name", "path", "status", "url"}; name and path null without a path.
void report_download(host::EventSink& events, std::string_view url, std::string_view status,
                     const std::optional<std::string>& path);

// Main thread. Gives the site view a download handler with a map of its own; it reports to
// `events`.
void set_site_download_handler(host::Views& views, host::EventSink& events, std::string_view view_label);

}  // namespace kestrova
