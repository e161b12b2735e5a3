#pragma once

// A folder of this user's own among shared temporary files, found again by later starts.

#include <filesystem>

#include "support/result.h"

namespace kestrova::host {

// `wanted` when the folder there is this user's own (a folder, not a link to one, owned by
// this user, mode 0700), made when missing; otherwise, since anyone may have put something
// there, a fresh folder beside it named `wanted` + "-XXXXXX".
// Errors: "could not make a private folder: {os error}".
Result<std::filesystem::path> own_private_folder(const std::filesystem::path& wanted);

}  // namespace kestrova::host
