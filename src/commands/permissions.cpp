/*
 * Accepts a calling view only when its label is on one of two fixed label lists.
 */
#include "src/commands/permissions.h"

#include <algorithm>

namespace kestrova {

namespace {

// Linear search with exact comparison; any label not in the list, empty ones included, gets
// VIEW_REFUSAL.
template <std::size_t N>
Result<void> check_caller(const std::array<std::string_view, N>& accepted, const host::CallingView& caller) {
    if (std::find(accepted.begin(), accepted.end(), caller.label) == accepted.end()) {
        return make_error(std::string(VIEW_REFUSAL));
    }
    return {};
}

}  // namespace

Result<void> check_local_caller(const host::CallingView& caller) { return check_caller(LOCAL_VIEWS, caller); }

Result<void> check_bridge_caller(const host::CallingView& caller) { return check_caller(BRIDGE_VIEWS, caller); }

}  // namespace kestrova
