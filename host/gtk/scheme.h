#pragma once

// Serving the embedded pages at the local origin.

#include "host/local_scheme.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace kestrova::host::gtk {

// Main thread. Registers LOCAL_SCHEME on `context`, secure and CORS-enabled, answered from
// `assets` (kept for the context's life; a path it does not know gets a not-found error).
void register_local_scheme(WebKitWebContext* context, const AssetResolver* assets);

}  // namespace kestrova::host::gtk
