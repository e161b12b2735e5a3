#pragma once

// Turns a typed workspace address into the origin form the shell stores:
// scheme, host and optional port, no credentials, no path, no trailing slash.

#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrova {

// Errors, checked in this order: "workspace URL is empty", "workspace URL is not valid",
// "workspace URL must use http or https", "workspace URL must not contain credentials".
Result<std::string> normalize_workspace_url(std::string_view typed);

}  // namespace kestrova
