// The folder watcher on a real temporary folder: batching, the longest delay, subfolders,
// queue overflow, stopping; and what a delivery does to the sheet list and the open sheet.
#include "app/src/sheets/folder_watcher.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"
#include "app/src/common/test_support.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/sheet_commands.h"

namespace pellan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The deliveries of one watcher, as its thread hands them over.
class Deliveries {
public:
    FolderWatcher::Handler handler() {
        return [this](FolderDelivery delivery) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(delivery));
            arrived_.notify_all();
        };
    }
    // The next delivery, or none when nothing came within the (generous) deadline.
    std::optional<FolderDelivery> next(std::chrono::milliseconds within = 5s) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, within, [&] { return !queue_.empty(); })) return std::nullopt;
        auto delivery = std::move(queue_.front());
        queue_.pop_front();
        return delivery;
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<FolderDelivery> queue_;
};

std::vector<std::string> names_of(const FolderChange& change) {
    std::vector<std::string> names;
    for (const auto& path : change.paths) names.push_back(path.filename().string());
    return names;
}

std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// ---- the watcher itself ----

TEST(FolderWatcher, FoldsABurstIntoOneDeliveryNamingEachFileOnce) {
    TempDir folder;
    Deliveries deliveries;
    auto watcher = FolderWatcher::start(folder.path(), deliveries.handler(), {500ms, 5s});
    ASSERT_TRUE(watcher) << watcher.error();
    write_file(folder / "a.txt", "1");
    write_file(folder / "a.txt", "12");
    write_file(folder / "b.txt", "x");
    write_file(folder / "a.txt", "123");

    auto delivery = deliveries.next();
    ASSERT_TRUE(delivery && *delivery);
    EXPECT_EQ(names_of(**delivery), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE((*delivery)->unknown_files);
    EXPECT_EQ((*delivery)->paths.front(), folder / "a.txt");
}

// Without the cap, writes closer together than the debounce would hold delivery back
// for as long as they go on.
TEST(FolderWatcher, ASteadyTrickleIsStillDeliveredWithinTheLongestDelay) {
    TempDir folder;
    Deliveries deliveries;
    auto watcher = FolderWatcher::start(folder.path(), deliveries.handler(), {200ms, 400ms});
    ASSERT_TRUE(watcher) << watcher.error();
    bool delivered_while_writing = false;
    for (int i = 0; i < 60 && !delivered_while_writing; ++i) {  // at most 3 s of writing
        write_file(folder / "log.txt", std::to_string(i));
        std::this_thread::sleep_for(50ms);
        delivered_while_writing = deliveries.waiting() > 0;
    }
    EXPECT_TRUE(delivered_while_writing);
}

TEST(FolderWatcher, ChangesInsideASubfolderAreNotReported) {
    TempDir folder;
    fs::create_directory(folder / "archive");
    Deliveries deliveries;
    auto watcher = FolderWatcher::start(folder.path(), deliveries.handler(), {100ms, 1s});
    ASSERT_TRUE(watcher) << watcher.error();
    write_file(folder / "archive" / "old.txt", "x");
    write_file(folder / "now.txt", "y");

    auto delivery = deliveries.next();
    ASSERT_TRUE(delivery && *delivery);
    EXPECT_EQ(names_of(**delivery), std::vector<std::string>{"now.txt"});
}

// While the handler runs the thread reads nothing, so the kernel's queue fills up; the
// events it drops must come out as a change of unknown files, never as silence.
TEST(FolderWatcher, AnOverflowingQueueIsDeliveredAsUnknownFiles) {
    std::size_t queue_limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
    if (queue_limit > 200000) GTEST_SKIP() << "the inotify queue holds " << queue_limit << " events";

    TempDir folder;
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    bool first = true;
    Deliveries deliveries;
    auto record = deliveries.handler();
    auto watcher = FolderWatcher::start(
        folder.path(),
        [&](FolderDelivery delivery) {
            if (std::exchange(first, false)) {
                entered.set_value();
                released.wait();
            }
            record(std::move(delivery));
        },
        {50ms, 1s});
    ASSERT_TRUE(watcher) << watcher.error();

    write_file(folder / "first.txt", "1");
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    // Alternating files, so the kernel cannot fold repeated events into one.
    const int a = ::open((folder / "a.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int b = ::open((folder / "b.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (std::size_t i = 0; i < queue_limit; ++i) ASSERT_EQ(::write(i % 2 == 0 ? a : b, "x", 1), 1);
    ::close(a);
    ::close(b);
    release.set_value();

    ASSERT_TRUE(deliveries.next());  // first.txt
    auto overflow = deliveries.next();
    ASSERT_TRUE(overflow && *overflow);
    EXPECT_TRUE((*overflow)->unknown_files);
}

TEST(FolderWatcher, TheFolderGoingAwayIsDeliveredAsUnknownFiles) {
    TempDir root;
    fs::create_directory(root / "sheets");
    Deliveries deliveries;
    auto watcher = FolderWatcher::start(root / "sheets", deliveries.handler(), {50ms, 1s});
    ASSERT_TRUE(watcher) << watcher.error();
    fs::rename(root / "sheets", root / "moved");

    auto delivery = deliveries.next();
    ASSERT_TRUE(delivery && *delivery);
    EXPECT_TRUE((*delivery)->unknown_files);
}

// Quick enough that a test waits no more than a blink for a retry or a pass.
WatchSettings quick(WatchBackend backend = WatchBackend::automatic) {
    return {.debounce = 20ms, .longest_delay = 1s, .recheck = 30ms, .poll_interval = 30ms, .backend = backend};
}

// The next delivery that satisfies `wanted`, skipping the others; none when none came.
std::optional<FolderChange> delivery_where(Deliveries& deliveries,
                                           const std::function<bool(const FolderChange&)>& wanted) {
    for (int i = 0; i < 50; ++i) {
        auto delivery = deliveries.next();
        if (!delivery) return std::nullopt;
        if (*delivery && wanted(**delivery)) return **delivery;
    }
    return std::nullopt;
}

bool names(const FolderChange& change, const std::string& name) {
    const auto all = names_of(change);
    return std::find(all.begin(), all.end(), name) != all.end();
}

// The fault: after the folder went away the watch was dead for good, so a folder put back
// by a restore or a sync client was never watched again.
TEST(FolderWatcher, AFolderThatGoesAwayAndComesBackIsWatchedAgain) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> take_away;
        WatchBackend backend = WatchBackend::automatic;
    };
    const auto remove = [](const fs::path& root) { fs::remove_all(root / "sheets"); };
    const Case cases[] = {
        {"deleted", remove},
        {"moved away", [](const fs::path& root) { fs::rename(root / "sheets", root / "elsewhere"); }},
        // No event reaches the watch: only the look at the path every recheck finds it.
        {"its parent moved away", [](const fs::path& root) { fs::rename(root, root.parent_path() / "moved"); }},
        {"deleted under the polling back end", remove, WatchBackend::polling},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top;
        const fs::path root = top / "parent";
        const fs::path folder = root / "sheets";
        fs::create_directories(folder);
        Deliveries deliveries;
        ::testing::internal::CaptureStderr();
        {
            auto watcher = FolderWatcher::start(folder, deliveries.handler(), quick(c.backend));
            ASSERT_TRUE(watcher) << watcher.error();
            c.take_away(root);
            // The list must learn that the folder is gone.
            EXPECT_TRUE(delivery_where(deliveries, [](const FolderChange& d) { return d.unknown_files; }));
            // Some retries go by (how many depends on the machine's load; none is checked).
            std::this_thread::sleep_for(200ms);
            fs::create_directories(folder);
            write_file(folder / "Restored.txt", "back\n");
            // Once watched again: one change of unknown files, then the folder's own news.
            EXPECT_TRUE(delivery_where(deliveries, [](const FolderChange& d) { return d.unknown_files; }));
            write_file(folder / "New.txt", "after\n");
            EXPECT_TRUE(delivery_where(deliveries, [](const FolderChange& d) { return names(d, "New.txt"); }));
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "pellan: could not watch " + folder.string() + ": No such file or directory (os error 2)\n");
    }
}

TEST(FolderWatcher, StoppingEndsTheRetriesForAFolderThatIsGone) {
    TempDir root;
    fs::create_directory(root / "sheets");
    Deliveries deliveries;
    const std::size_t threads_before = thread_count();
    ::testing::internal::CaptureStderr();
    {
        auto watcher = FolderWatcher::start(root / "sheets", deliveries.handler(), quick());
        ASSERT_TRUE(watcher) << watcher.error();
        fs::remove(root / "sheets");
        ASSERT_TRUE(delivery_where(deliveries, [](const FolderChange& d) { return d.unknown_files; }));
    }
    EXPECT_EQ(thread_count(), threads_before);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pellan: could not watch " + (root / "sheets").string() + ": No such file or directory (os error 2)\n");
}

TEST(FolderWatcher, RemoteFileSystemsArePolled) {
    struct Case {
        std::int64_t type;
        bool polled;
    };
    const Case cases[] = {
        {0x6969, true},       // NFS
        {0xFF534D42, true},   // CIFS
        {0xFE534D42, true},   // SMB2
        {0x517B, true},       // SMB
        {0x65735546, true},   // FUSE
        {0x01021997, true},   // 9p
        {0x00C36400, true},   // Ceph
        {0x5346414F, true},   // AFS
        {0xEF53, false},      // ext4
        {0x01021994, false},  // tmpfs
        {0x9123683E, false},  // btrfs
        {0x58465342, false},  // XFS
        {0x794C7630, false},  // overlayfs
    };
    for (const auto& c : cases) EXPECT_EQ(inotify_misses_remote_changes(c.type), c.polled) << std::hex << c.type;
}

// The polling back end on a local folder: what inotify would have said, found by
// comparing the folder's entries with the last pass.
TEST(FolderWatcher, ThePollingBackEndFindsAddedChangedAndRemovedEntries) {
    TempDir folder;
    fs::create_directory(folder / "archive");
    write_file(folder / "Budget.txt", "rent 900\n");
    write_file(folder / "Gone.txt", "x\n");
    Deliveries deliveries;
    auto watcher = FolderWatcher::start(folder.path(), deliveries.handler(), quick(WatchBackend::polling));
    ASSERT_TRUE(watcher) << watcher.error();
    EXPECT_EQ((*watcher)->backend(), WatchBackend::polling);

    // Same size, another time: still a change.
    write_file(folder / "Budget.txt", "rent 950\n");
    const auto a_minute_later = fs::last_write_time(folder / "Budget.txt") + 1min;
    fs::last_write_time(folder / "Budget.txt", a_minute_later);
    fs::remove(folder / "Gone.txt");
    write_file(folder / "New.txt", "1\n");
    write_file(folder / ".Budget.txt.1234-0.tmp", "half");
    write_file(folder / "archive" / "old.txt", "inside a subfolder");

    std::set<std::string> seen;
    while (seen.size() < 3) {
        auto delivery = deliveries.next();
        ASSERT_TRUE(delivery && *delivery) << "seen " << seen.size();
        EXPECT_FALSE((*delivery)->unknown_files);
        for (const auto& name : names_of(**delivery)) seen.insert(name);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Budget.txt", "Gone.txt", "New.txt"}));
    // Nothing changed since: the next passes bring nothing, and the dot-file never came.
    write_file(folder / "Last.txt", "2\n");
    auto last = deliveries.next();
    ASSERT_TRUE(last && *last);
    EXPECT_EQ(names_of(**last), std::vector<std::string>{"Last.txt"});
}

// The fault: on a file system with coarse time stamps another computer's edit of the same
// length changed neither size nor time, so the pass saw nothing and the next save wrote
// over it. The open sheet's content is compared as well.
TEST(FolderWatcher, ThePollingBackEndSeesASameSizeRewriteOfTheComparedFile) {
    TempDir folder;
    const fs::path budget = folder / "Budget.txt";
    write_file(budget, "rent 900\n");
    write_file(folder / "Other.txt", "x\n");
    const auto stamp = fs::last_write_time(budget);
    Deliveries deliveries;
    WatchSettings settings = quick(WatchBackend::polling);
    settings.compared_files = [&] { return std::vector<fs::path>{budget}; };
    auto watcher = FolderWatcher::start(folder.path(), deliveries.handler(), settings);
    ASSERT_TRUE(watcher) << watcher.error();
    std::this_thread::sleep_for(100ms);  // some passes with nothing new

    write_file(budget, "rent 950\n");
    fs::last_write_time(budget, stamp);
    EXPECT_TRUE(delivery_where(deliveries, [](const FolderChange& d) { return names(d, "Budget.txt"); }));
}

// The path may come to lead to another folder without any event reaching the watch: a
// parent renamed and another put in its place, or a file system mounted over the folder.
// Only the look at the folder's identity finds it.
TEST(FolderWatcher, APathThatLeadsToAnotherFolderIsWatchedAnew) {
    TempDir top;
    const fs::path root = top / "parent";
    const fs::path folder = root / "sheets";
    fs::create_directories(folder);
    fs::create_directories(top / "staging" / "sheets");
    Deliveries deliveries;
    WatchSettings settings = quick();
    settings.recheck = 300ms;  // the swap below is over long before a look at the path
    auto watcher = FolderWatcher::start(folder, deliveries.handler(), settings);
    ASSERT_TRUE(watcher) << watcher.error();
    fs::rename(root, top / "old parent");
    fs::rename(top / "staging", root);
    EXPECT_TRUE(delivery_where(deliveries, [](const FolderChange& d) { return d.unknown_files; }));
    write_file(folder / "New.txt", "in the new folder\n");
    EXPECT_TRUE(delivery_where(deliveries, [](const FolderChange& d) { return names(d, "New.txt"); }));
}

TEST(FolderWatcher, StoppingDropsWhatWasNotDeliveredAndJoinsTheThread) {
    TempDir folder;
    Deliveries deliveries;
    const std::size_t threads_before = thread_count();
    {
        // A debounce no test waits out: only the stop can end the wait.
        auto watcher = FolderWatcher::start(folder.path(), deliveries.handler(), {60s, 60s});
        ASSERT_TRUE(watcher) << watcher.error();
        EXPECT_EQ(thread_count(), threads_before + 1);
        write_file(folder / "a.txt", "1");
    }
    EXPECT_EQ(thread_count(), threads_before);
    EXPECT_EQ(deliveries.waiting(), 0u);
}

TEST(FolderWatcher, RefusesWhatIsNoFolder) {
    TempDir root;
    write_file(root / "file", "");
    Deliveries deliveries;
    auto missing = FolderWatcher::start(root / "missing", deliveries.handler());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto file = FolderWatcher::start(root / "file", deliveries.handler());
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "Not a directory (os error 20)");
}

TEST(FolderChangeCounts, OnlyDotNamesAloneAreIgnored) {
    struct Case {
        std::vector<fs::path> paths;
        bool unknown_files;
        bool counts;
    };
    const Case cases[] = {
        {{"/s/.Budget.txt.1234-0.tmp"}, false, false},
        {{"/s/.Budget.txt.1234-0.tmp", "/s/.hidden"}, false, false},
        {{}, false, false},
        {{"/s/Budget.txt"}, false, true},
        {{"/s/notes.md"}, false, true},
        {{"/s/.Budget.txt.1234-0.tmp", "/s/Budget.txt"}, false, true},
        {{"/s/\xFF.txt"}, false, true},  // not Unicode
        {{"/s/"}, false, true},          // no final name
        {{"/s/.x"}, true, true},         // events were lost
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder_change_counts({c.paths, c.unknown_files}), c.counts)
            << (c.paths.empty() ? std::string("(none)") : c.paths.front().string());
    }
}

// ---- a delivery and the application ----

class SheetsFolderWatch : public ::testing::Test {
protected:
    SheetsFolderWatch() { shell.manage(state); }
    ~SheetsFolderWatch() override { stop_watching_sheets_folder(*state); }

    std::vector<shell::EmittedEvent> events(std::string_view name) {
        std::lock_guard lock(shell.mutex);
        std::vector<shell::EmittedEvent> found;
        for (const auto& event : shell.events) {
            if (event.event == name) found.push_back(event);
        }
        return found;
    }
    // Waits for a condition on the recorded events, which the watcher's thread adds.
    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    std::vector<std::string> disk_texts() {
        std::vector<std::string> texts;
        for (const auto& event : events("sheet-changed-on-disk")) {
            EXPECT_EQ(event.target, "main");
            texts.push_back(event.payload.value_or(""));
        }
        return texts;
    }
    std::vector<std::string> problems() {
        std::vector<std::string> found;
        for (const auto& event : events("sheet-file-problem")) found.push_back(event.payload.value_or(""));
        return found;
    }

    void open(const std::string& id, const std::string& text) {
        write_file(folder / (id + ".txt"), text);
        ASSERT_TRUE(open_sheet(*state, id));
    }
    void deliver(std::vector<fs::path> paths, bool unknown_files = false) {
        handle_folder_change(shell, *state, FolderChange{std::move(paths), unknown_files});
    }

    TempDir root;
    fs::path folder = root / "sheets";
    shell::FakeShell shell;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(root / "config", default_settings(folder), false);
};

TEST_F(SheetsFolderWatch, AnOutsideWriteToTheOpenSheetIsSentOnceWithinASecond) {
    open("Budget", "rent\n");
    watch_sheets_folder(shell, *state, folder);
    write_file(folder / "Budget.txt", "rent 900\n");
    ASSERT_TRUE(eventually([&] { return !disk_texts().empty(); }, 1s));
    EXPECT_EQ(disk_texts(), std::vector<std::string>{R"({"id":"Budget","text":"rent 900\n"})"});
    EXPECT_EQ(state->open_sheets.lock()->sheets.at("Budget").saved, "rent 900\n");

    // The same text again is no news; the next new text is.
    write_file(folder / "Budget.txt", "rent 900\n");
    write_file(folder / "Budget.txt", "rent 950\n");
    ASSERT_TRUE(eventually([&] { return disk_texts().size() == 2; }));
    EXPECT_EQ(disk_texts().back(), R"({"id":"Budget","text":"rent 950\n"})");
}

TEST_F(SheetsFolderWatch, TheProgramsOwnSaveSendsNoDiskChange) {
    open("Budget", "rent\n");
    watch_sheets_folder(shell, *state, folder);
    ASSERT_TRUE(save_sheet(shell, *state, "Budget", "rent\nfood\n"));
    ASSERT_TRUE(eventually([&] { return !events("sheets-changed").empty(); }));
    // A later outside write shows the watcher has handled the save's delivery by the time
    // its own event arrives: events come in order.
    // The write is not atomic: on a busy machine the watcher may read it half done first.
    write_file(folder / "Budget.txt", "outside\n");
    const std::string outside = R"({"id":"Budget","text":"outside\n"})";
    ASSERT_TRUE(eventually([&] {
        const auto texts = disk_texts();
        return !texts.empty() && texts.back() == outside;
    }));
    for (const auto& text : disk_texts()) EXPECT_EQ(text.find("food"), std::string::npos) << text;
}

TEST_F(SheetsFolderWatch, SwitchingFoldersTwiceLeavesOneWatcherOnTheLastFolder) {
    for (const char* name : {"one", "two", "three"}) fs::create_directories(root / name);
    const std::size_t threads_before = thread_count();
    watch_sheets_folder(shell, *state, root / "one");
    watch_sheets_folder(shell, *state, root / "two");
    watch_sheets_folder(shell, *state, root / "three");
    EXPECT_EQ(thread_count(), threads_before + 1);
    EXPECT_EQ((*state->folder_watcher.lock())->folder(), root / "three");
    stop_watching_sheets_folder(*state);
    EXPECT_EQ(thread_count(), threads_before);
}

TEST_F(SheetsFolderWatch, AFolderThatCannotBeWatchedIsReportedAndLeavesNoWatcher) {
    fs::create_directories(folder);
    watch_sheets_folder(shell, *state, folder);
    ::testing::internal::CaptureStderr();
    watch_sheets_folder(shell, *state, root / "missing");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pellan: could not watch " + (root / "missing").string() + ": No such file or directory (os error 2)\n");
    EXPECT_EQ(*state->folder_watcher.lock(), nullptr);
}

// ---- one delivery, handed over directly ----

TEST_F(SheetsFolderWatch, ATemporaryFileAloneDoesNothing) {
    open("Budget", "rent\n");
    write_file(folder / "Budget.txt", "changed\n");
    deliver({folder / ".Budget.txt.1234-0.tmp"});
    EXPECT_TRUE(events("sheets-changed").empty());
    EXPECT_TRUE(disk_texts().empty());
    EXPECT_FALSE(state->last_sheet_list.lock()->has_value());
}

TEST_F(SheetsFolderWatch, AnyOtherNameRefreshesTheListAndRereadsTheOpenSheet) {
    open("Budget", "rent\n");
    write_file(folder / "Budget.txt", "changed\n");
    deliver({folder / "notes.md"});
    ASSERT_EQ(events("sheets-changed").size(), 1u);
    EXPECT_EQ(disk_texts(), std::vector<std::string>{R"({"id":"Budget","text":"changed\n"})"});
}

TEST_F(SheetsFolderWatch, UnknownFilesRefreshTheListAndRereadTheOpenSheet) {
    open("Budget", "rent\n");
    write_file(folder / "Budget.txt", "changed\n");
    deliver({}, true);
    EXPECT_EQ(events("sheets-changed").size(), 1u);
    EXPECT_EQ(disk_texts().size(), 1u);
}

TEST_F(SheetsFolderWatch, AnErrorDeliveryIsDropped) {
    open("Budget", "rent\n");
    write_file(folder / "Budget.txt", "changed\n");
    handle_folder_change(shell, *state, unexpected(std::string("the queue broke")));
    EXPECT_TRUE(events("sheets-changed").empty());
    EXPECT_TRUE(disk_texts().empty());
}

TEST_F(SheetsFolderWatch, TheTextTheEditorAlreadyHoldsIsTakenInSilently) {
    open("Budget", "rent\n");
    set_live_text(*state->open_sheets.lock(), "Budget", "rent\nfood\n");
    write_file(folder / "Budget.txt", "rent\nfood\n");
    deliver({folder / "Budget.txt"});
    EXPECT_TRUE(disk_texts().empty());
    const auto sheets = state->open_sheets.lock();
    EXPECT_EQ(sheets->sheets.at("Budget").saved, "rent\nfood\n");
    EXPECT_TRUE(unsaved_sheets(*sheets).empty());
}

TEST_F(SheetsFolderWatch, ADeletedOpenSheetLeavesTheListWithoutDiskChange) {
    open("Budget", "rent\n");
    write_file(folder / "Other.txt", "x\n");
    fs::remove(folder / "Budget.txt");
    deliver({folder / "Budget.txt"});
    const auto lists = events("sheets-changed");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(lists[0].payload->find(R"("id":"Other")"), std::string::npos);
    EXPECT_EQ(lists[0].payload->find("Budget"), std::string::npos);
    EXPECT_TRUE(disk_texts().empty());
}

// The fault: a file that went, or that another program filled with what isn't text, was
// passed over in silence, so the editor said "Saved" while the next save wrote over it.
TEST_F(SheetsFolderWatch, TheOpenSheetsFileGoneOrNotTextIsSaidOnceAndItsReturnIsNews) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* payload;
    } cases[] = {
        {"deleted", [](const fs::path& file) { fs::remove(file); }, R"({"id":"Budget","problem":"gone"})"},
        {"the folder deleted", [](const fs::path& file) { fs::remove_all(file.parent_path()); },
         R"({"id":"Budget","problem":"gone"})"},
        {"written in Latin-1", [](const fs::path& file) { write_file(file, "# Budget\ncaf\xE9 stop: 4\n"); },
         R"({"id":"Budget","problem":"not-text"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(shell.mutex);
            shell.events.clear();
        }
        open("Budget", "rent\n");
        c.spoil(folder / "Budget.txt");
        deliver({folder / "Budget.txt"});
        deliver({folder / "Budget.txt"});
        EXPECT_EQ(problems(), std::vector<std::string>{c.payload});
        EXPECT_TRUE(disk_texts().empty());
        // The same text as before coming back is news too: the page ends the warning.
        write_file(folder / "Budget.txt", "rent\n");
        deliver({folder / "Budget.txt"});
        EXPECT_EQ(disk_texts(), std::vector<std::string>{R"({"id":"Budget","text":"rent\n"})"});
    }
}

TEST_F(SheetsFolderWatch, OnlyTheCurrentSheetIsReread) {
    open("Budget", "rent\n");
    open("Groceries", "milk\n");  // now current
    write_file(folder / "Budget.txt", "changed\n");
    deliver({folder / "Budget.txt"});
    EXPECT_TRUE(disk_texts().empty());
    EXPECT_EQ(state->open_sheets.lock()->sheets.at("Budget").saved, "rent\n");
}

}  // namespace
}  // namespace pellan
