#pragma once

// The single-instance service: one running copy of the program per desktop session. A later
// start hands its command line and working folder to the running copy and ends.

#include <functional>
#include <string>
#include <vector>

namespace kestrova::host {

// A later start of the program, as the running copy hears it.
struct SecondStart {
    // The start's command line, program path first. Bytes that are not UTF-8 come as U+FFFD.
    std::vector<std::string> arguments;
    std::string working_folder;
};

// Main thread.
using SecondStartHandler = std::function<void(SecondStart start)>;

struct InstanceClaim {
    enum class Role {
        First,       // this copy answers later starts from now on
        Forwarded,   // a running copy took the command line: this process is done (status 0)
        Alone,       // no copy can be found or told (no session bus): this one runs by itself
        Unanswered,  // a copy runs but did not take the command line in time: this process ends
                     // (status 1) rather than run beside it
    };
    Role role = Role::First;
    std::string detail;  // Alone and Unanswered: why
};

class SingleInstance {
public:
    virtual ~SingleInstance() = default;

    // Main thread, once, before the loop runs; needs no display. `arguments` are this start's command line as
    // the system gave it, program path first; `handler` hears every later start while this
    // copy runs.
    virtual InstanceClaim claim(const std::vector<std::string>& arguments, const std::string& working_folder,
                                SecondStartHandler handler) = 0;
};

}  // namespace kestrova::host
