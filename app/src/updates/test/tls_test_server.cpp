// The updater tests' HTTPS server on OpenSSL: one thread accepts, one thread serves each
// connection; stopping shuts every socket down so no thread stays blocked.
#include "app/src/updates/test/tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace pellan::updater::testing {
namespace {

// Runs two loopback servers for tests: one answers HTTPS requests from a table of scripted
// answers, the other tunnels CONNECT requests. Both read a request head up to its blank line and
// split it with the same parser. In each, a mutex guards the stop flag, the open sockets and the
// records that tests read. Destruction sets the flag and shuts the sockets down under that mutex,
// then joins the acceptor before the connection threads, because the acceptor is what adds to
// their list.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

std::string lower(std::string s) {
    // The parameter is unsigned because tolower is undefined for negative char values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Splits the first line at its first two spaces: "GET /a HTTP/1.1" has them at 3 and 6, giving
// method "GET" and path "/a". A line with fewer than two spaces gives nullopt.
std::optional<ReceivedRequest> parse_head(const std::string& head) {
    ReceivedRequest request;
    auto line_end = head.find("\r\n");
    auto line = head.substr(0, line_end);
    auto space1 = line.find(' ');
    auto space2 = line.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return std::nullopt;
    request.method = line.substr(0, space1);
    request.path = line.substr(space1 + 1, space2 - space1 - 1);
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
        auto end = head.find("\r\n", pos);
        // Two line ends in a row put end at pos: that is the blank line closing the headers.
        if (end == std::string::npos || end == pos) break;
        auto header = head.substr(pos, end - pos);
        auto colon = header.find(':');
        if (colon != std::string::npos) {
            // "Host: a" has its colon at 4, leaving " a", then "a" without the leading space. When
            // a name repeats, the last value wins; a line without a colon is skipped.
            auto value = header.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower(header.substr(0, colon))] = value;
        }
        pos = end + 2;
    }
    return request;
}

bool write_all(SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        // SSL_write takes an int length, so long data goes in pieces: 40000 bytes take 16384,
        // 16384 and 7232.
        int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 16384)));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// The context, listener and port are set before the acceptor starts and only read afterwards. The
// members from the mutex down are shared between threads and need the lock.
struct TlsTestServer::Impl {
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    std::uint16_t port = 0;
    std::thread acceptor;
    // The acceptor appends while holding the mutex; the destructor walks the list without it,
    // which works because the acceptor has been joined by then. Finished threads stay here until
    // that point.
    std::vector<std::thread> connections;

    mutable std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopping = false;
    bool silent = false;
    std::set<int> open_sockets;
    std::map<std::string, ScriptedAnswer> answers;
    std::vector<ReceivedRequest> received;

    void wait_for_stop() {
        std::unique_lock lock(mutex);
        // The predicate also covers a stop that came before this wait, whose notification would
        // otherwise be missed.
        stopped_cv.wait(lock, [&] { return stopping; });
    }

    void serve(int fd) {
        bool silent_now;
        {
            std::lock_guard lock(mutex);
            // Copied once per connection, so a later stay_silent leaves connections already past
            // this point unchanged.
            silent_now = silent;
        }
        if (silent_now) {
            wait_for_stop();
        } else {
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            // A failed handshake, such as a client that rejects the certificate, skips the request
            // entirely and nothing is recorded.
            if (SSL_accept(ssl) == 1) handle(ssl);
            // This does not close the descriptor given to SSL_set_fd, so the socket is closed
            // separately below.
            SSL_free(ssl);
        }
        {
            std::lock_guard lock(mutex);
            // Must come before the close: once closed, the number may be reused, and the
            // destructor would shut down an unrelated socket.
            open_sockets.erase(fd);
        }
        ::close(fd);
    }

    void handle(SSL* ssl) {
        std::string head;
        char buffer[4096];
        // The head may arrive in several reads, so the whole text is searched each time. The size
        // limit stops a client that never sends the blank line.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        auto request = parse_head(head);
        if (!request) return;
        ScriptedAnswer answer = ScriptedAnswer::status_only(404);
        {
            std::lock_guard lock(mutex);
            // Recorded before the answer goes out, so a client that has its answer finds its
            // request in requests(). The script is copied too, so the lock is not held while
            // sending.
            received.push_back(*request);
            if (auto it = answers.find(request->path); it != answers.end()) answer = it->second;
        }
        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\nConnection: close\r\n";
        // Announces the full body even when body_sent cuts it short: a 1000-byte body with
        // body_sent 100 promises 1000 and delivers 100, which the client sees as a broken
        // transfer.
        if (answer.content_length) out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
        out += "\r\n";
        // An explicit body_sent decides first; without it a trickled body starts with nothing and
        // any other goes out whole. The outer min keeps body_sent 500 on a 200-byte body at 200.
        const std::size_t at_once =
            std::min(answer.body_sent.value_or(answer.trickle_bytes_per_second ? 0 : answer.body.size()),
                     answer.body.size());
        out += answer.body.substr(0, at_once);
        if (!write_all(ssl, out)) return;
        if (answer.trickle_bytes_per_second > 0 && !trickle(ssl, std::string_view(answer.body).substr(at_once),
                                                            answer.trickle_bytes_per_second))
            return;
        if (answer.stall) {
            wait_for_stop();
            return;
        }
        // Sends TLS's closing alert, which lets a client tell the end of a body without a
        // Content-Length from a cut connection. A stalled answer returns above without it.
        SSL_shutdown(ssl);
    }

    // A piece each second until the body is out; false when the client went or the server stops.
    bool trickle(SSL* ssl, std::string_view rest, std::size_t bytes_per_second) {
        while (!rest.empty()) {
            {
                std::unique_lock lock(mutex);
                // The wait is both the one-second pace and the stop check, and the lock is
                // released before writing. With 250 bytes at 100 a second, pieces of 100, 100 and
                // 50 follow after one, two and three seconds.
                if (stopped_cv.wait_for(lock, std::chrono::seconds(1), [&] { return stopping; })) return false;
            }
            const std::size_t n = std::min(rest.size(), bytes_per_second);
            if (!write_all(ssl, rest.substr(0, n))) return false;
            rest.remove_prefix(n);
        }
        return true;
    }

    void accept_loop() {
        while (true) {
            pollfd p{listener, POLLIN, 0};
            // The timeout bounds how long stopping waits for this thread, since the listener
            // itself is not shut down.
            int ready = ::poll(&p, 1, 50);
            std::lock_guard lock(mutex);
            // Checked under the same lock that covers the insert below: either this thread sees
            // the stop, or the destructor finds the new socket in the set. No connection can slip
            // between the two.
            if (stopping) return;
            if (ready <= 0) continue;
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            open_sockets.insert(fd);
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

TlsTestServer::TlsTestServer(const ServerCertificate& certificate) : impl_(std::make_unique<Impl>()) {
    // Writing to a socket whose client has gone would otherwise end the process; now the write
    // just fails. The setting is process-wide and outlasts the server.
    std::signal(SIGPIPE, SIG_IGN);
    impl_->ctx = SSL_CTX_new(TLS_server_method());
    check(impl_->ctx != nullptr, "TLS context");
    BIO* cert_bio =
        BIO_new_mem_buf(certificate.certificate_pem.data(), static_cast<int>(certificate.certificate_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    check(cert && key, "certificate or key");
    check(SSL_CTX_use_certificate(impl_->ctx, cert) == 1 && SSL_CTX_use_PrivateKey(impl_->ctx, key) == 1,
          "loading the certificate");
    // The context holds its own references to the certificate and key, so these are given up.
    X509_free(cert);
    EVP_PKEY_free(key);

    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    check(impl_->listener >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below, so several
    // servers can run side by side.
    address.sin_port = 0;
    check(::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(impl_->listener, 16) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    impl_->port = ntohs(address.sin_port);
    // Started last, because the thread uses the context and listener at once.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // Shutdown makes blocked reads and writes return while the descriptors stay valid; each
        // connection's own thread still closes its socket.
        for (int fd : impl_->open_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes connections that are silent, stalled or between trickled pieces, which a socket
    // shutdown alone would not reach.
    impl_->stopped_cv.notify_all();
    impl_->acceptor.join();
    for (auto& t : impl_->connections) t.join();
    ::close(impl_->listener);
    SSL_CTX_free(impl_->ctx);
}

std::uint16_t TlsTestServer::port() const { return impl_->port; }

std::string TlsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void TlsTestServer::answer(const std::string& path, ScriptedAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    // Replaces an earlier script for the same path, so a test can change the answer between
    // requests.
    impl_->answers[path] = std::move(answer);
}

void TlsTestServer::stay_silent() {
    std::lock_guard lock(impl_->mutex);
    impl_->silent = true;
}

std::vector<ReceivedRequest> TlsTestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

struct ConnectProxy::Impl {
    int listener = -1;
    std::uint16_t port = 0;
    std::thread acceptor;
    std::vector<std::thread> connections;
    mutable std::mutex mutex;
    bool stopping = false;
    // Holds both ends of each tunnel. Entries are not removed when a tunnel ends; the destructor
    // closes them all.
    std::set<int> open_sockets;
    std::size_t tunnels = 0;

    int track(int fd) {
        std::lock_guard lock(mutex);
        open_sockets.insert(fd);
        return fd;
    }

    void serve(int client) {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        auto request = parse_head(head);
        const auto colon = request ? request->path.rfind(':') : std::string::npos;
        if (!request || request->method != "CONNECT" || colon == std::string::npos) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The host named in the request is not used; the tunnel leads to the given port on
        // loopback.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(request->path.substr(colon + 1))));
        const int server = track(::socket(AF_INET, SOCK_STREAM, 0));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        {
            std::lock_guard lock(mutex);
            // Counted once the server is reached but before the client hears of it, so a client
            // with an established tunnel is already in the count.
            ++tunnels;
        }
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (::write(client, established.data(), established.size()) != static_cast<ssize_t>(established.size())) return;
        // Both ways until either side closes (or the proxy stops, which shuts both down).
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (::poll(ends, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                // Hang-ups and errors also go on to the read, whose result of 0 or less ends the
                // tunnel.
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
                if (n <= 0) return;
                for (ssize_t done = 0; done < n;) {
                    // A write may take only part: if 600 of 1000 bytes go, the next starts at
                    // offset 600 with 400 left. Index 1 - i is the opposite end.
                    const ssize_t w = ::write(ends[1 - i].fd, buffer + done, static_cast<std::size_t>(n - done));
                    if (w <= 0) return;
                    done += w;
                }
            }
        }
    }

    void accept_loop() {
        while (true) {
            pollfd p{listener, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            std::lock_guard lock(mutex);
            if (stopping) return;
            if (ready <= 0) continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            open_sockets.insert(fd);
            // A tunnel's sockets stay open until the proxy stops, so a shutdown never meets a
            // reused descriptor.
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    check(impl_->listener >= 0, "proxy socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "proxy bind");
    check(::listen(impl_->listener, 16) == 0, "proxy listen");
    socklen_t length = sizeof address;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    impl_->port = ntohs(address.sin_port);
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        for (int fd : impl_->open_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->acceptor.join();
    for (auto& t : impl_->connections) t.join();
    // Closed only after the joins, when no thread can still be using a descriptor.
    for (int fd : impl_->open_sockets) ::close(fd);
    ::close(impl_->listener);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::size_t ConnectProxy::tunnels() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tunnels;
}

// Binding to port 0 obtains a free port, whose number is read before the socket closes. Since
// listen is never called, connection attempts there are refused.
std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void isolate_network() {
    // Variable names are case-sensitive, so both spellings are cleared; unsetting one that does
    // not exist is no error.
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
    ::setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
}

}  // namespace pellan::updater::testing
