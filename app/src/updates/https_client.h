// The updater's HTTP client: one GET over HTTPS only (redirects included), with the
// certificate and host always verified against Debian's certificate store, the system's
// proxy, and limits on connecting, stalling and size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/common/expected.h"

namespace pellan::updater {

class ClientSettings {
public:
    std::string user_agent;                             // "pellan-updater" when empty
    std::chrono::milliseconds connect_timeout{30'000};  // name lookup, TCP and TLS handshake
    // A transfer slower than `stall_bytes_per_second` for `stall_time` is abandoned; a server
    // that accepts and never answers, or trickles a few bytes a second, would otherwise hold
    // a check or a download for good.
    std::chrono::seconds stall_time{60};
    long stall_bytes_per_second = 1024;
    long max_redirects = 10;

private:
    // A test authority in place of the certificate store. Only the test wiring
    // (test/test_trust.cpp, linked into test programs alone) sets or reads it.
    std::string test_authority_pem_;
    friend void trust_test_authority(ClientSettings& settings, std::string authority_pem);
    friend const std::string& trusted_test_authority(const ClientSettings& settings);
};

struct HttpsRequest {
    std::string url;
    std::string accept;
    std::size_t max_body_bytes = 0;
    // A total time limit; zero for none.
    std::chrono::milliseconds time_limit{0};
    // When not zero, the limit grows with the answer's announced length (its Content-Length,
    // or `max_body_bytes` without one) by the time it takes at this many bytes a second, so
    // a large body may take long but a server that keeps just above the stall speed cannot
    // hold the request for days.
    std::uint64_t slowest_bytes_per_second = 0;
};

// The whole time a request may take for a body of `announced_bytes`.
std::chrono::milliseconds total_time_limit(const HttpsRequest& request, std::uint64_t announced_bytes);

struct HttpsResponse {
    long status = 0;
    std::vector<std::uint8_t> body;
};

enum class HttpsFailure {
    Transfer,  // connecting, TLS, a refused protocol, a stall, a broken body
    TooLarge,  // the body passed the request's cap
};

struct HttpsError {
    HttpsFailure failure;
    std::string description;
};

// One GET of `request.url`, following redirects. Any status comes back as a response;
// telling success from failure by status is the caller's.
Expected<HttpsResponse, HttpsError> https_get(const ClientSettings& settings, const HttpsRequest& request);

// The scheme of an absolute URL with a host, in lower case; none when `url` is not one.
std::optional<std::string> url_scheme(std::string_view url);

bool is_https_url(std::string_view url);

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

// The proxy URL curl is to use, translated from GIO's answer for a URL (its first entry):
// "" for "direct://", curl's own schemes otherwise; none for what curl cannot use.
std::optional<std::string> curl_proxy_from_gio(std::string_view gio_proxy_uri);

}  // namespace pellan::updater
