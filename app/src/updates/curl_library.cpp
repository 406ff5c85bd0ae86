// Opens libcurl on first use and binds the functions the HTTP client calls.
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
#define PELLAN_CURL_BIND(name) bind(library, "curl_" #name, curl.name, missing);
    PELLAN_CURL_FUNCTIONS(PELLAN_CURL_BIND)
#undef PELLAN_CURL_BIND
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
