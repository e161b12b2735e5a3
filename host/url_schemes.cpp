/*
 * Keeps the configured schemes, the current link and the listeners behind one mutex. `configure`
 * sets the schemes and takes the start's own link as current; each later `handle_command_line`
 * with a link replaces it and hands listeners a one-element JSON array. Until `configure`, the
 * scheme list is empty, so no command line yields a link.
 */
#include "host/url_schemes.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/json/json.h"
#include "support/url/url.h"

namespace kestrova::host {

std::optional<std::string> command_line_link(const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& schemes) {
    // Only the program path plus exactly one argument can be a link; a bare start or extra
    // arguments give none.
    if (arguments.size() != 2) {
        return std::nullopt;
    }
    auto url = url::parse(arguments[1]);
    if (!url || std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end()) {
        return std::nullopt;
    }
    return url->href();
}

void UrlSchemes::configure(std::vector<std::string> schemes, const std::vector<std::string>& start_arguments) {
    std::lock_guard lock(m_mutex);
    m_schemes = std::move(schemes);
    m_current = command_line_link(start_arguments, m_schemes);
}

void UrlSchemes::handle_command_line(const std::vector<std::string>& arguments) {
    std::vector<Listener> listeners;
    std::string payload;
    {
        std::lock_guard lock(m_mutex);
        auto link = command_line_link(arguments, m_schemes);
        // A command line without a link leaves the previous current link and tells no listener.
        if (!link) {
            return;
        }
        // A parsed URL is valid UTF-8, so writing it cannot fail.
        payload = json::write(json::Value::array({*link})).value_or("[]");
        m_current = std::move(link);
        // Copied so the listeners run after the lock is released.
        listeners = m_listeners;
    }
    // Outside the lock: a listener may ask for the current links.
    for (const auto& listener : listeners) {
        listener(payload);
    }
}

Result<std::optional<std::vector<std::string>>> UrlSchemes::current_links() const {
    std::lock_guard lock(m_mutex);
    if (!m_current) {
        // No link is a successful empty answer, not an error.
        return std::optional<std::vector<std::string>>();
    }
    return std::optional<std::vector<std::string>>(std::vector<std::string>{*m_current});
}

std::vector<std::string> UrlSchemes::schemes() const {
    std::lock_guard lock(m_mutex);
    return m_schemes;
}

void UrlSchemes::listen(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::move(listener));
}

}  // namespace kestrova::host
