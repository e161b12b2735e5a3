#pragma once

// libcurl, loaded on first use rather than with the program: most starts send nothing before
// the window shows, and libcurl brings a dozen libraries (TLS, LDAP, SSH) for the loader to
// map and relocate.

#include <curl/curl.h>

#include "support/result.h"

namespace kestrova::http {

struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_share_init) share_init;
    decltype(&curl_share_setopt) share_setopt;
    decltype(&curl_share_cleanup) share_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_mime_init) mime_init;
    decltype(&curl_mime_free) mime_free;
    decltype(&curl_mime_addpart) mime_addpart;
    decltype(&curl_mime_name) mime_name;
    decltype(&curl_mime_filename) mime_filename;
    decltype(&curl_mime_type) mime_type;
    decltype(&curl_mime_data) mime_data;
    decltype(&curl_mime_data_cb) mime_data_cb;
};

inline constexpr const char* CURL_LIBRARY_NAME = "libcurl.so.4";

// Loads the library of that name and looks up every entry; never unloaded. Any thread.
Result<CurlLibrary> load_curl_library(const char* name);

// The process's libcurl, loaded and set up (curl_global_init) once, at the first call. Any
// thread.
Result<const CurlLibrary*> curl_library();

}  // namespace kestrova::http
