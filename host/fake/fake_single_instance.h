#pragma once

// The single-instance service in memory: it answers a claim as the test says (the first copy
// unless told otherwise) and lets the test play a later start of the program.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/fake/recorder.h"
#include "host/single_instance.h"

namespace kestrova::host::fake {

class FakeSingleInstance final : public SingleInstance {
public:
    explicit FakeSingleInstance(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}

    InstanceClaim claim(const std::vector<std::string>& arguments, const std::string& working_folder,
                        SecondStartHandler handler) override;

    // How later claims are answered.
    void answer_claims_with(InstanceClaim claim);
    // The command line of the last claim, if any.
    std::optional<std::vector<std::string>> claimed() const;
    // A later start reaches the running copy (call on the main thread). False when nothing
    // claimed the first place.
    bool second_start(SecondStart start);

private:
    std::shared_ptr<Recorder> m_recorder;
    mutable std::mutex m_mutex;
    InstanceClaim m_answer;
    std::optional<std::vector<std::string>> m_claimed;
    SecondStartHandler m_handler;
};

}  // namespace kestrova::host::fake
