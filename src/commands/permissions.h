#pragma once

// The program's own fence: each command body accepts calls only from the views it serves.
// The host's permission sets say the same thing; each check holds on its own.

#include <string_view>

#include "host/ipc.h"
#include "host/shell_names.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view VIEW_REFUSAL = "not allowed from this view";

// Each compares the view's own label (not its window's) byte for byte and fails with
// VIEW_REFUSAL for any other view.
Result<void> check_local_caller(const host::CallingView& caller);
Result<void> check_bridge_caller(const host::CallingView& caller);

}  // namespace kestrova
