/*
 * Loads libcurl at run time by name, binds the curl_ functions the HTTP client calls into a
 * CurlLibrary table, and runs libcurl's global set-up. The first call to curl_library does both,
 * and its outcome, table or error, is kept for every later call in the process.
 */
#include "support/http/curl_library.h"

#include "support/loader/dynamic_library.h"

namespace kestrova::http {

Result<CurlLibrary> load_curl_library(const char* name) {
    return DynamicLibrary::load_table<CurlLibrary>(name, "libcurl", [](DynamicLibrary& library, CurlLibrary& curl) {
// Stringizing pastes the field after "curl_", so easy_init is looked up as the symbol
// curl_easy_init and stored in curl.easy_init.
#define KESTROVA_CURL_ENTRY(field) library.find("curl_" #field, curl.field)
        KESTROVA_CURL_ENTRY(global_init);
        KESTROVA_CURL_ENTRY(easy_init);
        KESTROVA_CURL_ENTRY(easy_cleanup);
        KESTROVA_CURL_ENTRY(easy_reset);
        KESTROVA_CURL_ENTRY(easy_setopt);
        KESTROVA_CURL_ENTRY(easy_getinfo);
        KESTROVA_CURL_ENTRY(easy_perform);
        KESTROVA_CURL_ENTRY(easy_strerror);
        KESTROVA_CURL_ENTRY(share_init);
        KESTROVA_CURL_ENTRY(share_setopt);
        KESTROVA_CURL_ENTRY(share_cleanup);
        KESTROVA_CURL_ENTRY(slist_append);
        KESTROVA_CURL_ENTRY(slist_free_all);
        KESTROVA_CURL_ENTRY(mime_init);
        KESTROVA_CURL_ENTRY(mime_free);
        KESTROVA_CURL_ENTRY(mime_addpart);
        KESTROVA_CURL_ENTRY(mime_name);
        KESTROVA_CURL_ENTRY(mime_filename);
        KESTROVA_CURL_ENTRY(mime_type);
        KESTROVA_CURL_ENTRY(mime_data);
        KESTROVA_CURL_ENTRY(mime_data_cb);
#undef KESTROVA_CURL_ENTRY
    });
}

Result<const CurlLibrary*> curl_library() {
    // libcurl's process-wide set-up must happen once before any handle exists, and is not
    // undone: handles may be alive in other threads until the process ends.
    static const Result<CurlLibrary> loaded = []() -> Result<CurlLibrary> {
        // Runs only at the first call: a static local is initialised once even when threads call
        // at the same time, so a failed load or set-up is never retried.
        auto curl = load_curl_library(CURL_LIBRARY_NAME);
        if (!curl) {
            return curl;
        }
        if (curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return make_error("could not initialise libcurl");
        }
        return curl;
    }();
    return kept_table(loaded);
}

}  // namespace kestrova::http
