#include "host/host.h"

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

bool is_shell_event_name(std::string_view event) {
    for (std::string_view prefix : {"desktop://", "shell://", "palette://", "host://"}) {
        if (event.substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return event == "desktop-navigate";
}

}  // namespace kestrova::host
