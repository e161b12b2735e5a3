#pragma once

// What a page call looks like once the host has let it through its permission check, and
// how it is answered. No toolkit types: both backends and the dispatcher share this.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace kestrova::host {

// The view a call came from, as the host resolved it (never as the page claims it).
struct CallingView {
    std::string label;
    std::string window;
    // The origin of the document that made the call, as "scheme://host[:port]"; empty for a
    // document without one (the local pages).
    std::string origin{};
};

struct InvokeRequest {
    std::string command;
    nlohmann::json args;         // the argument object as the page sent it
    bool bytes_payload = false;  // the page sent raw bytes instead of an object
    CallingView view;
};

// How a call ended, as handed to the backend that settles the page's promise: the result as
// JSON text, or the error text (plain, not JSON).
using InvokeOutcome = Result<std::string>;

// Settles one page call. Copies share one call; the first resolve or reject wins and later
// ones are ignored. Callable from any thread: the backend posts the answer to the main loop.
class Responder {
public:
    using Settle = std::function<void(InvokeOutcome)>;

    Responder() = default;
    explicit Responder(Settle settle);

    // `result_json` must be JSON text; an empty string stands for null.
    void resolve(std::string result_json) const;
    void resolve_json(const nlohmann::json& result) const { resolve(result.dump()); }
    // The page's promise is rejected with `error_text` as a string.
    void reject(std::string error_text) const;

    // True once resolve or reject was called on any copy.
    bool settled() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Returns false when no command has that name; the host then rejects with "Command {} not found".
// Called on the main thread, only after the permission check let the call through.
using InvokeHandler = std::function<bool(InvokeRequest, Responder)>;

}  // namespace kestrova::host
