/*
 * Serves the local scheme's pages inside WebKit. Registration hooks a request handler to the web
 * context and marks the scheme secure and CORS-enabled. A request's path is resolved by the asset
 * resolver only when the request comes from a local view. Otherwise, or when the resolver has no
 * such path, the request finishes with a not-found error. A found asset's bytes are wrapped
 * without copying and answered with its MIME type and status 200.
 */
#include "host/gtk/scheme.h"

#include <webkit2/webkit2.h>

#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/views.h"

namespace kestrova::host::gtk {

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const AssetResolver*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    std::optional<LocalAsset> asset;
    // The local files are the local views' own: a remote page asking for them (a fetch, an
    // image, a frame) is told they are not there.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (assets && *assets && view && is_local_view(view)) {
        // An empty or null path asks for "/".
        asset = (*assets)(path && *path ? path : "/");
    }
    if (!asset) {
        GErrorPtr error;
        g_set_error(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, *error.out());
        return;
    }
    // The memory stream takes its own reference to the bytes, so releasing body at the end leaves
    // the response's data alive.
    const GUniquePtr<GBytes> body = bytes_from_string(std::move(asset->bytes));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const AssetResolver* assets) {
    const std::string scheme(LOCAL_SCHEME);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_scheme_request,
                                           const_cast<AssetResolver*>(assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kestrova::host::gtk
