#include "host/host.h"

#include <cstdio>
#include <cstdlib>

namespace kestrova::host {

std::string ViewUrl::resolved() const {
    if (kind == Kind::External) {
        return value;
    }
    std::string url(LOCAL_ORIGIN);
    if (value.empty() || value.front() != '/') {
        url += '/';
    }
    url += value;
    return url;
}

void Host::release_managed_state() {
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    {
        std::lock_guard lock(m_state_mutex);
        states.swap(m_states);
    }
    // Destroyed here, outside the lock: a runtime among them joins its workers, which may
    // still look state up.
}

void missing_service(const char* name) {
    std::fprintf(stderr, "[kestrova] the host has no service %s\n", name);
    std::abort();
}

bool is_shell_event_name(std::string_view event) {
    for (std::string_view prefix : {"desktop://", "shell://", "palette://", "host://"}) {
        if (event.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return event == "desktop-navigate";
}

}  // namespace kestrova::host
