// The process's own memory figures, for benchmarks that report what a step costs.
#pragma once

#include <fstream>
#include <string>

namespace kestrova::bench {

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Lets the peak start again from what the process holds now.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace kestrova::bench
