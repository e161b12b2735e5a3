#pragma once

// Makes a path name one file, then another, over and over on a thread of its own (an atomic
// rename of a fresh symbolic link each time), so that code which checks a path and then
// opens it again meets the other file sooner or later.

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace kestrova::testing {

class PathSwapper {
public:
    PathSwapper(std::filesystem::path path, std::filesystem::path first, std::filesystem::path second)
        : m_path(std::move(path)) {
        std::filesystem::create_symlink(first, m_path);
        m_thread = std::thread([this, first = std::move(first), second = std::move(second)] {
            const std::string fresh = m_path.string() + ".next";
            for (bool which = false; !m_stopping; which = !which) {
                ::unlink(fresh.c_str());
                if (::symlink((which ? first : second).c_str(), fresh.c_str()) == 0) {
                    ::rename(fresh.c_str(), m_path.c_str());
                }
            }
        });
    }
    ~PathSwapper() {
        m_stopping = true;
        m_thread.join();
    }
    PathSwapper(const PathSwapper&) = delete;
    PathSwapper& operator=(const PathSwapper&) = delete;

private:
    std::filesystem::path m_path;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace kestrova::testing
