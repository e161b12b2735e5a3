#pragma once

// The URL-scheme service: makes the desktop start this program for links of its schemes, and
// tells the program about such links in the command lines of its starts. A start counts as a
// link when exactly one argument follows the program path and that argument parses as a URL
// of one of the schemes; the link is the URL's normal form (scheme lower-cased).

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kestrova::host {

// Sent to the listeners with a one-element JSON array holding the link.
inline constexpr std::string_view NEW_URL_EVENT = "deep-link://new-url";

// The link a command line carries for `schemes`, in its normal form.
std::optional<std::string> command_line_link(const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& schemes);

class UrlSchemes {
public:
    // Called on the thread that handles the command line, with the event's JSON payload.
    using Listener = std::function<void(std::string_view payload_json)>;

    virtual ~UrlSchemes() = default;

    // Main thread, before the loop runs: the schemes and this start's own command line.
    void configure(std::vector<std::string> schemes, const std::vector<std::string>& start_arguments);

    // Any thread; blocks for the file operations. Makes this program the current user's
    // handler of every configured scheme; errors carry the system's text.
    virtual Result<void> register_schemes() = 0;

    // Any thread. Remembers the link of `arguments`, if any, and tells every listener (on this
    // thread, before returning).
    void handle_command_line(const std::vector<std::string>& arguments);

    // Any thread. The current link: the last one handled, at start-up that of the program's
    // own command line. Nothing when there is none.
    Result<std::optional<std::vector<std::string>>> current_links() const;

    // Any thread. Listeners stay for the rest of the run.
    void listen(Listener listener);

protected:
    std::vector<std::string> schemes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_schemes;
    std::optional<std::string> m_current;
    std::vector<Listener> m_listeners;
};

}  // namespace kestrova::host
