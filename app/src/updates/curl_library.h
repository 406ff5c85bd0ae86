// libcurl, opened the first time the updater goes online. Linked into the program, it and
// the TLS, LDAP and SSH libraries under it cost every start some 3 MB of memory (gnutls
// sets itself up as it loads) for checks that may never run, or run hours later.
#pragma once

#include <curl/curl.h>

#include <string>

#include "app/src/common/expected.h"

namespace pellan::updater {

// The functions the client calls, each `curl_<name>` of the library's.
#define PELLAN_CURL_FUNCTIONS(X)                                                                \
    X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_perform) X(easy_getinfo) X(easy_strerror) \
    X(slist_append) X(slist_free_all) X(url) X(url_cleanup) X(url_set) X(url_get) X(free)

struct CurlLibrary {
#define PELLAN_CURL_MEMBER(name) decltype(&::curl_##name) name;
    PELLAN_CURL_FUNCTIONS(PELLAN_CURL_MEMBER)
#undef PELLAN_CURL_MEMBER
};

// The library, loaded and set up on the first call; why it could not be, on every call.
const Expected<const CurlLibrary*>& curl_library();

}  // namespace pellan::updater
