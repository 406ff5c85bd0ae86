// The updater's HTTP client on libcurl; proxies from the environment (curl's own reading)
// or else from GIO's proxy resolver, which knows the desktop's settings.
#include "app/src/updates/https_client.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/src/updates/curl_library.h"
#include "app/src/updates/trust_store.h"

namespace pellan::updater {
namespace {

// Performs one HTTPS GET through libcurl and turns the outcome into a response or a described
// failure. https_get prepares the handle, then blocks in easy_perform while curl calls write_body
// for the data and, for requests with a slowest speed, check_deadline for the time. Both callbacks
// work on a Sink and a Deadline on https_get's stack and note there why they stopped a transfer,
// because curl's own code would not tell. Every curl function is reached through the CurlLibrary
// table, so the deleters carry a pointer to it. The URL, proxy and status helpers stand apart from
// a running transfer.
struct EasyDeleter {
    const CurlLibrary* lib;
    void operator()(CURL* curl) const { lib->easy_cleanup(curl); }
};
struct SlistDeleter {
    const CurlLibrary* lib;
    void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};
struct UrlDeleter {
    const CurlLibrary* lib;
    void operator()(CURLU* url) const { lib->url_cleanup(url); }
};

// curl reads these itself (no_proxy too); only without them is GIO asked.
bool environment_names_proxy() {
    // A variable that is set but empty counts as absent, so it does not keep GIO from being asked.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::optional<std::string> gio_proxy_for(const std::string& url) {
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
    if (!proxies) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<std::string> chosen;
    for (gchar** p = proxies; *p && !chosen; ++p) chosen = curl_proxy_from_gio(*p);
    g_strfreev(proxies);
    return chosen;
}

// What write_body needs for one transfer. The pointers are borrowed from https_get, and the body
// never grows past `cap`.
struct Sink {
    const CurlLibrary* lib;
    CURL* curl;
    std::vector<std::uint8_t>* body;
    std::size_t cap;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->body->empty()) {
        // One allocation for an announced length spares a package of hundreds of MiB the
        // copies of a growing buffer; the cap bounds what a server can make us reserve.
        curl_off_t announced = -1;
        // Stays at -1 when curl knows no length, and then nothing is reserved.
        sink->lib->easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0) sink->body->reserve(std::min(static_cast<std::size_t>(announced), sink->cap));
    }
    // The body never exceeds the cap, so the subtraction cannot wrap, whereas adding n to the size
    // might. With a cap of 10 and 8 bytes held, 2 more fit and 3 end the transfer.
    if (n > sink->cap - sink->body->size()) {
        // Lets https_get tell this stop from other write errors.
        sink->too_large = true;
        return 0;  // makes curl abort the transfer
    }
    sink->body->insert(sink->body->end(), data, data + n);
    return n;
}

// Ends a request whose total limit grows with the announced length, which only the
// answer's head tells; curl calls this about once a second even while nothing arrives.
struct Deadline {
    const HttpsRequest* request;
    // Set once, before the transfer begins, so connecting and redirects count towards the limit.
    std::chrono::steady_clock::time_point started;
    // The limit as last computed, kept for the error message.
    std::chrono::milliseconds limit{0};
    bool passed = false;
};

int check_deadline(void* user, curl_off_t download_total, curl_off_t, curl_off_t, curl_off_t) {
    auto* deadline = static_cast<Deadline*>(user);
    // Curl passes 0 until it knows the length, and the largest body allowed stands in for it. The
    // limit is therefore worked out anew on each call and can shrink once the length arrives.
    const std::uint64_t announced =
        download_total > 0 ? static_cast<std::uint64_t>(download_total) : deadline->request->max_body_bytes;
    deadline->limit = total_time_limit(*deadline->request, announced);
    if (std::chrono::steady_clock::now() - deadline->started <= deadline->limit) return 0;
    deadline->passed = true;
    return 1;  // makes curl abort the transfer
}

struct Reason {
    long status;
    std::string_view phrase;
};

constexpr std::array<Reason, 63> reasons{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

// The allowance for the body comes on top of the fixed limit: with 30 s, 1,000,000 bytes at 1,000
// bytes a second get 1,030 s. Whole seconds are counted, so the division rounds down. A slowest
// speed of zero means no allowance and must return before the division.
std::chrono::milliseconds total_time_limit(const HttpsRequest& request, std::uint64_t announced_bytes) {
    if (request.slowest_bytes_per_second == 0) return request.time_limit;
    const std::uint64_t seconds = announced_bytes / request.slowest_bytes_per_second;
    return request.time_limit + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(seconds));
}

std::string_view reason_phrase(long status) {
    for (const auto& r : reasons) {
        if (r.status == status) return r.phrase;
    }
    return "<unknown status code>";
}

std::optional<std::string> url_scheme(std::string_view url) {
    const auto& loaded = curl_library();
    if (!loaded) return std::nullopt;
    const CurlLibrary* lib = *loaded;
    std::unique_ptr<CURLU, UrlDeleter> handle(lib->url(), UrlDeleter{lib});
    // Without flags curl refuses a URL that has no scheme or one it does not support, so a bare
    // "host/path" yields none.
    if (!handle || lib->url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // Both start as null, so the frees at the end get either a string from curl or null, whichever
    // lookups ran.
    char* scheme = nullptr;
    char* host = nullptr;
    std::optional<std::string> result;
    if (lib->url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        lib->url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && *host != '\0') {
        result = scheme;  // curl gives the scheme in lower case
    }
    lib->free(scheme);
    lib->free(host);
    return result;
}

// When there is no scheme the empty optional compares unequal, so a malformed URL is simply not
// HTTPS.
bool is_https_url(std::string_view url) { return url_scheme(url) == "https"; }

std::optional<std::string> curl_proxy_from_gio(std::string_view uri) {
    if (uri == "direct://") return std::string();
    // GIO's "socks" means any version; curl resolves names on the proxy with socks5h.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 6> schemes{{
        {"http://", "http://"},
        {"https://", "https://"},
        {"socks://", "socks5h://"},
        {"socks5://", "socks5h://"},
        {"socks4a://", "socks4a://"},
        {"socks4://", "socks4://"},
    }};
    for (auto [from, to] : schemes) {
        if (uri.starts_with(from)) return std::string(to) + std::string(uri.substr(from.size()));
    }
    return std::nullopt;
}

Expected<HttpsResponse, HttpsError> https_get(const ClientSettings& settings, const HttpsRequest& request) {
    auto fail = [](HttpsFailure failure, std::string description) {
        return Unexpected<HttpsError>{{failure, std::move(description)}};
    };
    const auto& loaded = curl_library();
    if (!loaded) return fail(HttpsFailure::Transfer, loaded.error());
    const CurlLibrary* lib = *loaded;
    std::unique_ptr<CURL, EasyDeleter> curl(lib->easy_init(), EasyDeleter{lib});
    if (!curl) return fail(HttpsFailure::Transfer, "the HTTP client could not be created");
    CURL* c = curl.get();

    HttpsResponse response;
    Sink sink{lib, c, &response.body, request.max_body_bytes};
    std::array<char, CURL_ERROR_SIZE> error_text{};
    // Curl does not copy this list, so it has to outlive easy_perform; strings handed to
    // easy_setopt are copied.
    std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{lib});
    if (!request.accept.empty()) {
        headers.reset(lib->slist_append(nullptr, ("Accept: " + request.accept).c_str()));
    }

    lib->easy_setopt(c, CURLOPT_URL, request.url.c_str());
    lib->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Holds redirects to HTTPS as well; without it an answer could send the request on to an
    // unencrypted address.
    lib->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easy_setopt(c, CURLOPT_MAXREDIRS, settings.max_redirects);
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 is the value that makes curl match the certificate to the host name.
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    lib->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(c, CURLOPT_ERRORBUFFER, error_text.data());
    lib->easy_setopt(c, CURLOPT_USERAGENT,
                     settings.user_agent.empty() ? "pellan-updater" : settings.user_agent.c_str());
    lib->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.stall_bytes_per_second);
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_time.count()));
    Deadline deadline{&request, std::chrono::steady_clock::now()};
    // Either the growing limit or curl's fixed one applies, not both. With neither set, only the
    // connect and stall limits end a request.
    if (request.slowest_bytes_per_second > 0) {
        lib->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_deadline);
        lib->easy_setopt(c, CURLOPT_XFERINFODATA, &deadline);
        // Curl leaves the progress callback uncalled by default, so without this check_deadline
        // would not run.
        lib->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    } else if (request.time_limit.count() > 0) {
        lib->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    }
    // Refuses a body whose announced length is too large before it is transferred; write_body
    // catches one that announced nothing or too little.
    lib->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    lib->easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    lib->easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    use_trust_store(*lib, c, settings);

    if (!environment_names_proxy()) {
        // An empty string is set as well: it tells curl to use no proxy. With no answer from GIO
        // the option stays untouched.
        if (auto proxy = gio_proxy_for(request.url)) lib->easy_setopt(c, CURLOPT_PROXY, proxy->c_str());
    }

    CURLcode code = lib->easy_perform(c);
    // The callbacks' own reasons come before curl's code, which after such a stop would only
    // report a failed write or an aborted transfer.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return fail(HttpsFailure::TooLarge,
                    "the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes");
    }
    if (deadline.passed) {
        return fail(HttpsFailure::Transfer, "the transfer took longer than its limit of " +
                                                std::to_string(deadline.limit.count() / 1000) + " s");
    }
    if (code != CURLE_OK) {
        std::string description = lib->easy_strerror(code);
        // The buffer often says more than the code's general text, but curl may leave it empty.
        if (error_text[0] != '\0') description += std::string(": ") + error_text.data();
        return fail(HttpsFailure::Transfer, std::move(description));
    }
    // After redirects this is the status of the last answer.
    lib->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace pellan::updater
