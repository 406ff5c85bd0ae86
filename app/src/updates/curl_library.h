// libcurl, opened the first time the updater goes online. Linked into the program, it and
// the TLS, LDAP and SSH libraries under it cost every start some 3 MB of memory (gnutls
// sets itself up as it loads) for checks that may never run, or run hours later.
#pragma once

#include <curl/curl.h>

#include <string>

#include "app/src/common/expected.h"

namespace pellan::updater {

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
};

// The library, loaded and set up on the first call; why it could not be, on every call.
const Expected<const CurlLibrary*>& curl_library();

}  // namespace pellan::updater
