// An HTTPS server on 127.0.0.1 (a port of its own) for the updater's tests, answering
// each path as the test scripts it: statuses, bodies, redirects, broken, stalled and
// trickling bodies, and silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/updates/test/test_pki.h"

namespace pellan::updater::testing {

struct ScriptedAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool content_length = true;  // false: the body ends when the connection closes
    // Send only this much of the body, then close the connection or stall.
    std::optional<std::size_t> body_sent;
    bool stall = false;  // after the head (and `body_sent` bytes), send nothing more
    // When not zero: after the head (and `body_sent` bytes, none by default), the rest of
    // the body goes this many bytes a second, as a server on a bad line sends it.
    std::size_t trickle_bytes_per_second = 0;

    static ScriptedAnswer ok(std::string body) {
        ScriptedAnswer a;
        a.body = std::move(body);
        return a;
    }
    static ScriptedAnswer status_only(int status) {
        ScriptedAnswer a;
        a.status = status;
        return a;
    }
    static ScriptedAnswer redirect(std::string location) {
        ScriptedAnswer a;
        a.status = 302;
        a.headers = {{"Location", std::move(location)}};
        return a;
    }
};

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
};

class TlsTestServer {
public:
    explicit TlsTestServer(const ServerCertificate& certificate);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    std::uint16_t port() const;
    std::string url(const std::string& path) const;  // https://127.0.0.1:{port}{path}

    // Unscripted paths answer 404.
    void answer(const std::string& path, ScriptedAnswer answer);
    // Accept connections but never take part in the TLS handshake.
    void stay_silent();
    std::vector<ReceivedRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests to ports of 127.0.0.1, as a
// company's proxy passes HTTPS through.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::string url() const;  // http://127.0.0.1:{port}
    std::size_t tunnels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 on which nothing listens.
std::uint16_t closed_port();

// Proxy variables unset, and GIO's resolver the direct one, so tests never leave the host.
void isolate_network();

}  // namespace pellan::updater::testing
