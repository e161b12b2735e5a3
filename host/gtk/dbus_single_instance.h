#pragma once

// The single-instance service on the D-Bus session bus: the first copy owns the application
// id as a bus name and answers a CommandLine method; a later start that finds the name taken
// calls that method with its command line and working folder, as byte arrays, and ends.
// Only GIO is used, so a later start hands over without touching a display.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/gtk/hand_over.h"
#include "host/single_instance.h"

namespace kestrova::host::gtk {

struct ClaimOptions {
    std::chrono::milliseconds forward_timeout = FORWARD_TIMEOUT;
    // Tests: runs each time the name is found taken, before the command line is sent.
    std::function<void()> name_taken;
};

class DBusSingleInstance final : public SingleInstance {
public:
    explicit DBusSingleInstance(std::string application_id, ClaimOptions options = {});
    ~DBusSingleInstance() override;

    InstanceClaim claim(const std::vector<std::string>& arguments, const std::string& working_folder,
                        SecondStartHandler handler) override;

    struct Bus;

private:
    std::string m_application_id;
    ClaimOptions m_options;
    std::unique_ptr<Bus> m_bus;
};

}  // namespace kestrova::host::gtk
