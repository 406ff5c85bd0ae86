#include "app/src/updates/curl_library.h"

#include <dlfcn.h>

namespace pellan::updater {
namespace {

// The ABI the headers describe; libcurl has kept it since 2006.
constexpr const char* soname = "libcurl.so.4";

template <class F>
void bind(void* library, const char* name, F& function, std::string& missing) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function && missing.empty()) missing = name;
}

Expected<const CurlLibrary*> load() {
    // Never closed: curl's global state lives as long as the process.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        return unexpected("the HTTP library could not be loaded: " + std::string(why ? why : soname));
    }
    static CurlLibrary curl;
    std::string missing;
    bind(library, "curl_easy_init", curl.easy_init, missing);
    bind(library, "curl_easy_cleanup", curl.easy_cleanup, missing);
    bind(library, "curl_easy_setopt", curl.easy_setopt, missing);
    bind(library, "curl_easy_perform", curl.easy_perform, missing);
    bind(library, "curl_easy_getinfo", curl.easy_getinfo, missing);
    bind(library, "curl_easy_strerror", curl.easy_strerror, missing);
    bind(library, "curl_slist_append", curl.slist_append, missing);
    bind(library, "curl_slist_free_all", curl.slist_free_all, missing);
    bind(library, "curl_url", curl.url, missing);
    bind(library, "curl_url_cleanup", curl.url_cleanup, missing);
    bind(library, "curl_url_set", curl.url_set, missing);
    bind(library, "curl_url_get", curl.url_get, missing);
    bind(library, "curl_free", curl.free, missing);
    decltype(&::curl_global_init) global_init = nullptr;
    bind(library, "curl_global_init", global_init, missing);
    if (!missing.empty()) return unexpected("the HTTP library " + std::string(soname) + " has no " + missing);
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return unexpected("the HTTP library could not be set up");
    return &curl;
}

}  // namespace

const Expected<const CurlLibrary*>& curl_library() {
    static const Expected<const CurlLibrary*> loaded = load();
    return loaded;
}

}  // namespace pellan::updater
