#pragma once

// Downloads a view starts: the handler hears each one asked for and finished.

#include <functional>
#include <optional>
#include <string>

namespace kestrova::host {

struct DownloadEvent {
    enum class Kind { Requested, Finished };
    Kind kind = Kind::Requested;
    std::string url;
    // Requested: the destination the web view chose. Finished: the final path when known.
    std::optional<std::string> path;
    bool success = false;  // Finished only
};
// Main thread. For Requested, returns whether the download may go ahead (the destination is
// never changed); the answer to Finished is not used.
using DownloadHandler = std::function<bool(const DownloadEvent&)>;

}  // namespace kestrova::host
