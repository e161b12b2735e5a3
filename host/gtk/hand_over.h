#pragma once

// Handing a start's command line to the running copy over the session bus, with GIO alone: the
// single-instance claim uses it, and so does the program's front, which hands later starts over
// before anything of the windowing host is loaded.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "kestrova/build_info.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kestrova::host::gtk {

// A later start waits this long for the running copy to take its command line.
inline constexpr std::chrono::milliseconds FORWARD_TIMEOUT{10000};

inline constexpr const char* SINGLE_INSTANCE_INTERFACE = KESTROVA_APP_IDENTIFIER_TEXT ".SingleInstance";
inline constexpr const char* SINGLE_INSTANCE_METHOD = "CommandLine";

struct HandOver {
    enum class Outcome {
        Taken,       // the running copy has the command line
        NoCopy,      // nobody owns the name (or the owner left during the call)
        Unanswered,  // a copy owns the name but did not take the command line in time
        NoBus,       // no session bus
    };
    Outcome outcome = Outcome::NoCopy;
    std::string detail;  // Unanswered and NoBus: the bus's error text
};

// The object path for an application id: "/" and its dot-separated parts joined by "/".
std::string object_path_for(std::string_view application_id);

// Calls the running copy's command-line method on `connection`.
HandOver hand_over(GDBusConnection* connection, const std::string& application_id,
                   const std::vector<std::string>& arguments, const std::string& working_folder,
                   std::chrono::milliseconds timeout);

// The same on the session bus.
HandOver hand_over_on_session_bus(const std::string& application_id, const std::vector<std::string>& arguments,
                                  const std::string& working_folder,
                                  std::chrono::milliseconds timeout = FORWARD_TIMEOUT);

}  // namespace kestrova::host::gtk
