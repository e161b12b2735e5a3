/*
 * Lists by name each desktop service pointer left null in a host::Services bundle, so a test can
 * check that a backend fills every one it should. A fixed table pairs each of the eleven names
 * with whether its pointer is set. The loop keeps the names of absent ones in table order, so an
 * empty result means all eleven are present.
 */
#pragma once

// Code uses the desktop services without checking for them: a backend hands out every one
// it is meant to.

#include <string>
#include <utility>
#include <vector>

#include "host/services.h"

namespace kestrova::testing_support {

inline std::vector<std::string> missing_services(const host::Services& services) {
    // A service is checked only if it has a row here, and the order of the rows is the order of
    // the names returned.
    const std::vector<std::pair<std::string, bool>> fields = {
        {"theme", services.theme != nullptr},
        {"opener", services.opener != nullptr},
        {"credentials", services.credentials != nullptr},
        {"launcher", services.launcher != nullptr},
        {"shortcuts", services.shortcuts != nullptr},
        {"launch_at_login", services.launch_at_login != nullptr},
        {"dialogs", services.dialogs != nullptr},
        {"notifier", services.notifier != nullptr},
        {"tray", services.tray != nullptr},
        {"single_instance", services.single_instance != nullptr},
        {"url_schemes", services.url_schemes != nullptr},
    };
    std::vector<std::string> missing;
    for (const auto& [name, present] : fields) {
        if (!present) {
            missing.push_back(name);
        }
    }
    return missing;
}

}  // namespace kestrova::testing_support
