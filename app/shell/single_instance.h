// The single-instance guard: the first start listens on a Unix socket in a folder only
// the user can reach; a later start of the same user hands it its arguments and its
// activation token, and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/shell.h"

namespace pellan::shell {

struct Handover {
    std::vector<std::string> args;
    std::string cwd;
    // The start's startup-notification id or activation token, for the window it shows.
    std::string activation_token{};
};

class InstanceGuard {
public:
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Becomes the running instance, calling `on_second` on the guard's own thread for each
    // later start, or hands `mine` to the running instance (then `primary()` is false).
    static Outcome<std::unique_ptr<InstanceGuard>> claim(const std::filesystem::path& folder, std::string_view name,
                                                         const Handover& mine,
                                                         std::function<void(Handover)> on_second);

    bool primary() const { return listen_fd_ >= 0; }
    // Stops listening and removes the socket (before a restart, and at exit).
    void release();

    // $XDG_RUNTIME_DIR when it is usable, else a private folder under /tmp.
    static Outcome<std::filesystem::path> default_folder();
    // What the launcher gave this start to hand on: the X11 startup id, else the Wayland
    // activation token; empty when it gave none.
    static std::string launch_token();

private:
    InstanceGuard() = default;
    void serve();

    int listen_fd_ = -1;
    int wake_fd_[2] = {-1, -1};
    std::filesystem::path socket_path_;
    std::function<void(Handover)> on_second_;
    std::thread thread_;
};

}  // namespace pellan::shell
