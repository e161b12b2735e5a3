#pragma once

// The web content processes a program started, read from /proc.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace kestrova::e2e {

// The ids of the running (not ended) web content processes whose parent is `parent`.
inline std::set<std::string> web_processes_of(pid_t parent) {
    std::set<std::string> found;
    const std::string parent_id = std::to_string(parent);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // pid (name) state parent ...; the name is cut to 15 bytes.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == parent_id && state != "Z" && stat.compare(open + 1, close - open - 1, "WebKitWebProces") == 0) {
            found.insert(pid);
        }
    }
    return found;
}

}  // namespace kestrova::e2e
