/*
 * Tests that libcurl is loaded only when needed. Making a Client leaves libcurl unmapped, and the
 * first send maps it. load_curl_library refuses, by name, a library that is missing or has no
 * curl_global_init. curl_is_mapped checks the process without loading anything.
 */
#include "support/http/curl_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http/client.h"

namespace kestrova::http {
namespace {

bool curl_is_mapped() {
    // With RTLD_NOLOAD, dlopen returns a handle only for a library already mapped and never loads
    // one; dlclose drops the extra reference this took.
    void* library = ::dlopen(CURL_LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
        ::dlclose(library);
    }
    return library != nullptr;
}

// Runs first in this program: nothing before it has sent a request.
TEST(CurlLibrary, a_client_maps_libcurl_at_its_first_request_not_when_made) {
    // Depends on running before any other request in this program, since a mapped library stays
    // mapped.
    ASSERT_FALSE(curl_is_mapped());
    auto client = Client::create();
    ASSERT_TRUE(client);
    EXPECT_FALSE(curl_is_mapped());

    // Nothing listens on port 9 here; the failure comes from libcurl, so it was loaded.
    Request request;
    request.url = "http://127.0.0.1:9/";
    auto sent = (*client)->send(request);
    ASSERT_FALSE(sent);
    // rfind at position 0 is a prefix check: the error must start with the send failure text.
    EXPECT_EQ(sent.error().rfind("error sending request: ", 0), 0u) << sent.error();
    EXPECT_TRUE(curl_is_mapped());
    EXPECT_TRUE(curl_library());
}

TEST(CurlLibrary, a_library_that_is_missing_or_not_libcurl_is_refused_by_name) {
    struct Case {
        const char* name;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"libkestrova-no-such-library.so.0", "could not load libcurl: libkestrova-no-such-library.so.0"},
        {"libc.so.6", "could not load libcurl: libc.so.6 has no curl_global_init"},
    };
    for (const auto& c : cases) {
        auto loaded = load_curl_library(c.name);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().rfind(c.error_start, 0), 0u) << loaded.error();
    }
    // After both refusals, the real library name still loads.
    EXPECT_TRUE(load_curl_library(CURL_LIBRARY_NAME));
}

}  // namespace
}  // namespace kestrova::http
