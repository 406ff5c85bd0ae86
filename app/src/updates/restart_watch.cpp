// The restart watch: forked twice, so that nobody has to wait for it, and after the fork
// only system calls on what was prepared before it, as a process forked from a threaded
// program may make no others.
#include "app/src/updates/restart_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "app/src/common/text.h"

namespace pellan {
namespace {

constexpr int look_every_ms = 200;

struct Plan {
    const char* executable;
    const char* kept;
    const char* note;
    std::string_view failure;
    char* const* argv;
};

void say(std::string_view line) noexcept { write_whole(STDERR_FILENO, line); }

bool exists(const char* path) noexcept { return ::access(path, F_OK) == 0; }

bool roll_back(const Plan& plan) noexcept {
    if (::rename(plan.kept, plan.executable) != 0) return false;
    const int fd = ::open(plan.note, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // the previous program is back all the same
    write_whole(fd, plan.failure);
    ::close(fd);
    return true;
}

long long monotonic_ms() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

[[noreturn]] void watch(const Plan& plan, int program) noexcept {
    // Signals as a fresh process has them, for the watch and the program it may start.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) ::sigaction(number, &default_action, nullptr);
    // Nothing of the program's but the standard streams: no window system connection, no
    // instance socket, no pipe of the web processes stays open in the watch.
    const unsigned first = 3, watched = static_cast<unsigned>(program);
    if (watched > first) ::close_range(first, watched - 1, 0);
    ::close_range(std::max(first, watched + 1), ~0u, 0);

    const long long deadline = monotonic_ms() + std::chrono::milliseconds(restart_watch_limit).count();
    while (monotonic_ms() < deadline) {
        if (!exists(plan.kept)) ::_exit(0);  // the new program has started
        pollfd ended{program, POLLIN, 0};
        const int ready = ::poll(&ended, 1, look_every_ms);
        if (ready < 0 && errno != EINTR) ::_exit(1);
        if (ready <= 0) continue;
        if (!exists(plan.kept)) ::_exit(0);  // started, and ended since
        if (!roll_back(plan)) {
            say("pellan: the new version did not start and the previous one could not be put back\n");
            ::_exit(1);
        }
        ::close(program);
        ::execve(plan.executable, plan.argv, environ);
        say("pellan: the new version did not start and the previous one could not be started again\n");
        ::_exit(1);
    }
    ::_exit(0);
}

// The running program's arguments, its own name first, as it was started.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = line.find('\0', start);
        args.push_back(line.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

Unexpected<std::string> cannot_watch(int error) {
    return unexpected("can't watch the restart: " + os_error_text(error));
}

}  // namespace

Expected<void> start_restart_watch(const RestartWatch& restart) {
    std::vector<std::string> args = own_arguments();
    if (args.empty()) return unexpected("can't watch the restart: the program's arguments are unknown");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const Plan plan{restart.executable.c_str(), restart.kept.c_str(), restart.note.c_str(), restart.failure,
                    argv.data()};

    // Stays this process across the exec into the new program, and tells the watch when it ends.
    const int program = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (program < 0) return cannot_watch(errno);
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(program);
        return cannot_watch(error);
    }
    if (middle == 0) {
        const pid_t watcher = ::fork();
        if (watcher == 0) watch(plan, program);
        ::_exit(watcher < 0 ? 1 : 0);
    }
    ::close(program);
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(middle, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == middle && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return unexpected("can't watch the restart: the watch did not start");
    return {};
}

bool put_previous_back(const RestartWatch& restart) {
    return roll_back(Plan{restart.executable.c_str(), restart.kept.c_str(), restart.note.c_str(), restart.failure,
                          nullptr});
}

}  // namespace pellan
