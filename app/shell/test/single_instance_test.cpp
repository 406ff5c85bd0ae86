// The single-instance guard: hand-over of arguments, stale sockets, release.
#include "app/shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

using namespace pellan::shell;

namespace {

// Checks the guard with real sockets, playing both the first and the later start within one
// process. Folder gives a test an empty directory and removes it at the end; Received collects
// hand-overs from the guard's thread and wakes the waiting test. The claims in one test share
// folder and name, which is what makes the later one meet the earlier one or what it left behind.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pellan-si-" + std::to_string(getpid()));
    Folder() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// add runs on the guard's thread while the test reads, so handovers is touched only under the
// mutex.
struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Handover> handovers;
    void add(Handover h) {
        std::lock_guard lock(mutex);
        handovers.push_back(std::move(h));
        cv.notify_all();
    }
};

}  // namespace

TEST(SingleInstance, ASecondStartHandsItsArgumentsAndTokenToTheFirst) {
    Folder folder;
    // Declared before the guard so that it outlives it: the callback uses it by reference.
    Received received;
    auto first = InstanceGuard::claim(folder.path, "app", {{"pellan"}, "/"}, [&](Handover h) { received.add(h); });
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE((*first)->primary());

    // A space, an empty argument, a newline and non-ASCII text must all arrive unchanged, so
    // argument borders cannot rest on such characters.
    const Handover second_args{{"pellan", "--autostart", "with space", "", "ünïcode\n"}, "/some/dir", "launcher-7_TIME42"};
    auto second = InstanceGuard::claim(folder.path, "app", second_args, nullptr);
    ASSERT_TRUE(second) << second.error();
    // Handing over counts as success: claim still returns a guard, but one that does not listen.
    EXPECT_FALSE((*second)->primary());

    std::unique_lock lock(received.mutex);
    // The predicate is tested before waiting, so a hand-over that came before the lock was taken
    // is not missed.
    ASSERT_TRUE(received.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !received.handovers.empty(); }));
    EXPECT_EQ(received.handovers[0].args, second_args.args);
    EXPECT_EQ(received.handovers[0].cwd, second_args.cwd);
    EXPECT_EQ(received.handovers[0].activation_token, "launcher-7_TIME42");
}

// The startup id wins when both are set; set but empty counts the same as not set.
TEST(SingleInstance, TheTokenHandedOnIsTheStartupIdElseTheActivationToken) {
    struct Case {
        const char* startup_id;
        const char* activation_token;
        std::string handed;
    };
    const Case cases[] = {
        {"x11-id_TIME1", "wayland-token", "x11-id_TIME1"},
        {nullptr, "wayland-token", "wayland-token"},
        {"", "wayland-token", "wayland-token"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handed);
        // Both variables are set or cleared for each case, so neither the caller's environment nor
        // the previous case shows through.
        for (auto [name, value] : {std::pair{"DESKTOP_STARTUP_ID", c.startup_id},
                                   std::pair{"XDG_ACTIVATION_TOKEN", c.activation_token}}) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        }
        EXPECT_EQ(InstanceGuard::launch_token(), c.handed);
    }
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
}

TEST(SingleInstance, AStaleSocketFileDoesNotBlockTheNextStart) {
    Folder folder;
    {
        // A socket bound and left behind by a program that ended.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // This is the path claim uses for the name "app", so the leftover file lies exactly where
        // the new socket must go.
        auto path = (folder.path / "app.sock").string();
        std::strcpy(address.sun_path, path.c_str());
        // bind creates the file and closing the descriptor does not remove it, which leaves a
        // socket nobody answers.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    auto guard = InstanceGuard::claim(folder.path, "app", {{"pellan"}, "/"}, nullptr);
    ASSERT_TRUE(guard) << guard.error();
    EXPECT_TRUE((*guard)->primary());
}

TEST(SingleInstance, AfterReleaseTheNextStartRunsOnItsOwn) {
    Folder folder;
    auto first = InstanceGuard::claim(folder.path, "app", {{"pellan"}, "/"}, nullptr);
    ASSERT_TRUE(first);
    (*first)->release();
    // The first guard object still exists here, so the file is gone through release and not
    // through the destructor.
    EXPECT_FALSE(std::filesystem::exists(folder.path / "app.sock"));
    auto next = InstanceGuard::claim(folder.path, "app", {{"pellan"}, "/"}, nullptr);
    ASSERT_TRUE(next);
    EXPECT_TRUE((*next)->primary());
}

TEST(SingleInstance, TheDefaultFolderIsPrivate) {
    auto folder = InstanceGuard::default_folder();
    ASSERT_TRUE(folder) << folder.error();
    // lstat does not follow a symbolic link, so a link in the folder's place would be judged
    // itself.
    struct stat st {};
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    // The mask keeps the group and other bits: 0700 gives 0, while 0750 would give 050 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
}
