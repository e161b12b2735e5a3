#pragma once

// The owned-value table's lines for the toolkit libraries' own types (see owned.h).

#include <gdk/gdk.h>
#include <libsecret/secret.h>
#include <webkit2/webkit2.h>

#include "host/gtk/owned.h"

namespace kestrova::host::gtk {

KESTROVA_DEFINE_OWNED(GdkKeymapKey, g_free);
KESTROVA_DEFINE_OWNED(SecretValue, secret_value_unref);
KESTROVA_DEFINE_OWNED(WebKitUserScript, webkit_user_script_unref);
KESTROVA_DEFINE_OWNED(WebKitScriptMessageReply, webkit_script_message_reply_unref);

}  // namespace kestrova::host::gtk
