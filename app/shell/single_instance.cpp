// Single instance over a Unix socket, serialised by a lock file; both ends check the
// other's user with SO_PEERCRED.
#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pellan::shell {

namespace {

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The kernel supplies these credentials, not the peer's messages. A failed query counts as a
// stranger.
bool peer_is_us(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == geteuid();
}

bool write_all(int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE that would end the program.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    auto p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed before all the bytes came; a timeout arrives as a negative
        // result. Both fail the read.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A 32-bit length, then the bytes. The length is in host byte order, as both ends are on one
// machine.
bool write_text(int fd, const std::string& text) {
    auto size = static_cast<std::uint32_t>(text.size());
    return write_all(fd, &size, sizeof size) && write_all(fd, text.data(), text.size());
}

bool read_text(int fd, std::string& text) {
    std::uint32_t size = 0;
    // The limit of 1 MiB is checked before the resize, so a wrong length cannot cause a huge
    // allocation.
    if (!read_all(fd, &size, sizeof size) || size > (1u << 20)) return false;
    text.resize(size);
    return read_all(fd, text.data(), size);
}

// The limit holds for each single send or receive, not for the whole exchange.
void set_timeout(int fd, int seconds) {
    struct timeval tv {seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool make_address(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must leave room for its terminating zero, so a path exactly as long as the field is
    // refused.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// A folder is ours when it is a real directory of our user that nobody else may enter.
bool private_folder(const std::filesystem::path& folder) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder is refused. Mode 0700 passes;
    // 0755 leaves 055 under the mask and fails.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

Outcome<std::filesystem::path> InstanceGuard::default_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && private_folder(runtime)) return std::filesystem::path(runtime);
    std::filesystem::path folder = "/tmp/pellan-" + std::to_string(geteuid());
    // An existing folder is accepted here because the check below decides whether it is ours,
    // whoever made it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error("could not create " + folder.string()));
    if (!private_folder(folder)) return fail(folder.string() + " is not a private folder of this user");
    return folder;
}

std::string InstanceGuard::launch_token() {
    // The first variable that is set and not empty wins.
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// Succeeds in two ways: with a guard that listens, when this is the first instance, or with one
// that has no thread, when a running instance took the hand-over.
Outcome<std::unique_ptr<InstanceGuard>> InstanceGuard::claim(const std::filesystem::path& folder, std::string_view name,
                                                             const Handover& mine,
                                                             std::function<void(Handover)> on_second) {
    auto socket_path = folder / (std::string(name) + ".sock");
    auto lock_path = folder / (std::string(name) + ".lock");
    sockaddr_un address;
    if (!make_address(socket_path, address)) return fail("the socket path " + socket_path.string() + " is too long");

    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return fail(os_error("could not open " + lock_path.string()));
    // Held until claim() returns, so two starts at once cannot both find nobody listening and each
    // replace the other's socket. The lock file itself is left in place: deleting it would let two
    // starts lock different files.
    while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock_fd};

    std::unique_ptr<InstanceGuard> guard(new InstanceGuard());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(os_error("could not create a socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Someone listens: hand over when it is our own user, and wait for its word.
        set_timeout(fd, 5);
        // Checked before anything is sent, so arguments and token do not reach another user's
        // process.
        bool ok = peer_is_us(fd);
        if (ok) {
            // The order is count, arguments, working folder, token; serve() reads the same order,
            // so both must change together.
            auto count = static_cast<std::uint32_t>(mine.args.size());
            ok = write_all(fd, &count, sizeof count);
            for (const auto& arg : mine.args) ok = ok && write_text(fd, arg);
            ok = ok && write_text(fd, mine.cwd) && write_text(fd, mine.activation_token);
            char answer = 0;
            ok = ok && read_all(fd, &answer, 1) && answer == 1;
        }
        ::close(fd);
        if (!ok) return fail(std::string("the running instance did not take the hand-over"));
        return guard;
    }
    // Nobody listens: a socket file left by a program that ended is stale.
    ::unlink(socket_path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        // The text is built before the close, which could overwrite errno.
        auto error = os_error("could not listen on " + socket_path.string());
        ::close(fd);
        return fail(error);
    }
    ::chmod(socket_path.c_str(), 0600);
    if (::pipe2(guard->wake_fd_, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(socket_path.c_str());
        return fail(os_error("could not create a pipe"));
    }
    // These fields are set before the thread starts, because serve() reads them without a lock.
    guard->listen_fd_ = fd;
    guard->socket_path_ = socket_path;
    guard->on_second_ = std::move(on_second);
    // The raw pointer stays valid when the unique_ptr moves, and the destructor joins the thread
    // before the guard goes.
    guard->thread_ = std::thread([g = guard.get()] { g->serve(); });
    return guard;
}

void InstanceGuard::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is looked at first, so a release goes ahead of a waiting connection.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Clients are served one at a time, so a silent one would otherwise hold up the rest.
        set_timeout(client, 2);
        Handover handover;
        std::uint32_t count = 0;
        // A stranger or a count above 4096 gets no answer byte, which the other side takes as a
        // failed hand-over.
        bool ok = peer_is_us(client) && read_all(client, &count, sizeof count) && count <= 4096;
        for (std::uint32_t i = 0; ok && i < count; ++i) {
            std::string arg;
            ok = read_text(client, arg);
            handover.args.push_back(std::move(arg));
        }
        ok = ok && read_text(client, handover.cwd) && read_text(client, handover.activation_token);
        if (ok) {
            char answer = 1;
            // Answered before the callback, so the second start need not wait for its work.
            write_all(client, &answer, 1);
        }
        ::close(client);
        // Runs on this thread, so the callback must not destroy or release the guard: the thread
        // cannot join itself.
        if (ok && on_second_) on_second_(std::move(handover));
    }
}

void InstanceGuard::release() {
    if (listen_fd_ < 0) return;
    char byte = 0;
    // The byte wakes the poll, which has no timeout. The descriptors are closed only after the
    // join, as serve() uses them until then.
    [[maybe_unused]] auto n = ::write(wake_fd_[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
    ::close(wake_fd_[0]);
    ::close(wake_fd_[1]);
    // Makes a repeated release, such as the destructor's, return at once.
    listen_fd_ = -1;
}

InstanceGuard::~InstanceGuard() { release(); }

}  // namespace pellan::shell
