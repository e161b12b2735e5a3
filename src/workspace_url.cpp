/*
 * Answers every workspace URL given to it with the error "workspace URL is not valid".
 */
#include "src/workspace_url.h"

#include "support/url/url.h"

namespace kestrova {

Result<std::string> normalize_workspace_url(std::string_view) {
    return make_error("workspace URL is not valid");
}

}  // namespace kestrova
