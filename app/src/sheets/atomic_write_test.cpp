/*
 * Exercises `temporary_file_name`, `write_atomically` and `read_optional_text` against real files,
 * with a fresh `TempDir` in the tests that write. The write tests read the target back and often
 * list the directory as well, so a leftover temporary file fails them even when the text is right.
 * Two hooks reach into the writer: `inject_atomic_write_fault` sets a failure, which must be set
 * back to `none`, and `next_atomic_write_counter` tells the number the next write will use. The
 * later tests put the writer under competing threads and a killed child process, and the last ones
 * cover the reader's three outcomes: text, no file, or an error.
 */
#include "app/src/sheets/atomic_write.h"

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/src/common/test_support.h"

namespace pellan {
namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(TemporaryName, FollowsThePattern) {
    EXPECT_EQ(temporary_file_name("Scratch.txt", 4242, 0), ".Scratch.txt.4242-0.tmp");
    // The counter here is the largest 64-bit unsigned value, so this also shows that it is printed
    // in full and unsigned.
    EXPECT_EQ(temporary_file_name("Budget.txt", 1, 18446744073709551615u), ".Budget.txt.1-18446744073709551615.tmp");
}

TEST(TemporaryName, ShortensLongNamesAtACharacterBoundary) {
    const std::string ascii(255, 'a');
    const std::string t = temporary_file_name(ascii, 123456, 7);
    // The leading dot takes 1 byte and the suffix 13, so the 255-byte name has to lose its end for
    // the result to land exactly on the limit.
    EXPECT_EQ(t.size(), max_file_name_bytes);
    EXPECT_EQ(t.front(), '.');
    EXPECT_TRUE(t.ends_with(".123456-7.tmp")) << t;

    std::string accents;  // 127 × "é" = 254 bytes
    for (int i = 0; i < 127; ++i) accents += "\xC3\xA9";
    const std::string u = temporary_file_name(accents, 99, 12);
    EXPECT_LE(u.size(), max_file_name_bytes);
    // Each character is 2 bytes, so keeping characters whole can waste at most one byte of the
    // room available.
    EXPECT_GE(u.size(), max_file_name_bytes - 1);
    EXPECT_TRUE(u.ends_with(".99-12.tmp"));
    // Takes off the leading dot and the suffix, leaving only the part of the target's name that
    // was kept.
    const std::string part = u.substr(1, u.size() - 1 - std::string(".99-12.tmp").size());
    EXPECT_EQ(part.size() % 2, 0u) << "cut inside a character";
    EXPECT_EQ(accents.substr(0, part.size()), part);

    // A name that fits keeps all of itself.
    const std::string fits(200, 'b');
    // 1 + 200 + 8 bytes is 209, under the limit, so nothing is cut.
    EXPECT_EQ(temporary_file_name(fits, 1, 0), "." + fits + ".1-0.tmp");
}

TEST(WriteAtomically, WritesAndReplaces) {
    TempDir dir;
    const auto target = dir / "Scratch.txt";
    ASSERT_TRUE(write_atomically(target, "one"));
    EXPECT_EQ(read_file(target), "one");
    ASSERT_TRUE(write_atomically(target, "two\nlines"));
    EXPECT_EQ(read_file(target), "two\nlines");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Scratch.txt"});
}

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type. If `stat` fails the expectation is recorded and the zeroed struct gives 0.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The temporary file used to be made with the default mode, so a private file became
// readable by everyone with the first save.
TEST(WriteAtomically, TheReplacedFileKeepsItsPermissionBits) {
    TempDir dir;
    const auto target = dir / "Budget.txt";
    // All of these modes let the owner write, so none is refused as read-only and `write_file` can
    // refill the file in the next round. 0660 and 0664 matter because a usual umask of 022 would
    // strip the group's write bit from a newly created file.
    for (const mode_t mode : {0600, 0640, 0660, 0664, 0644, 0755}) {
        write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(write_atomically(target, "new")) << std::oct << mode;
        EXPECT_EQ(read_file(target), "new");
        EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Budget.txt"});
}

TEST(WriteAtomically, TheReplacedFileKeepsItsOwnerWhereThatMayBeSet) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const auto target = dir / "settings.json";
    write_file(target, "{}");
    // The ids are plain numbers and need no matching account. They differ from each other, so
    // swapping user and group would show.
    ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(write_atomically(target, "{\"theme\":\"dark\"}"));
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Without its owner's write permission a file is not replaced, whoever writes: the mode
// bits decide, so root (whom the system lets write anything) is refused too.
TEST(WriteAtomically, AFileWithoutItsOwnersWritePermissionIsNotReplaced) {
    TempDir dir;
    const auto target = dir / "Budget.txt";
    // 0464 and 0577 give write permission to others but not to the owner, so a check for just any
    // write bit would wrongly let them through.
    for (const mode_t mode : {0444, 0400, 0000, 0464, 0577}) {
        write_file(target, "kept");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        const auto written = write_atomically(target, "lost");
        ASSERT_FALSE(written) << std::oct << mode;
        EXPECT_EQ(written.error(), "the file is read-only");
        EXPECT_EQ(mode_of(target), mode);
        // Has to come after the mode check and before the read: a file with mode 0000 cannot be
        // opened by an ordinary user, and the next round's `write_file` needs write permission.
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        EXPECT_EQ(read_file(target), "kept");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Budget.txt"});
}

TEST(WriteAtomically, CreatesTheDirectoryChain) {
    TempDir dir;
    const auto target = dir / "a" / "b" / "c" / "settings.json";
    ASSERT_TRUE(write_atomically(target, "{}"));
    EXPECT_EQ(read_file(target), "{}");
}

TEST(WriteAtomically, ZeroBytesMakeAnEmptyFile) {
    TempDir dir;
    const auto target = dir / "empty.txt";
    // The old text is there first, so an empty write that was skipped as having nothing to do
    // would leave 3 bytes behind.
    write_file(target, "old");
    ASSERT_TRUE(write_atomically(target, ""));
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

// A write that never reached the disk, or reached it short, is a failure: the target keeps
// its old text and no temporary file stays behind.
TEST(WriteAtomically, AFailedFlushOrAWriteOfNothingIsAFailure) {
    const struct {
        const char* what;
        AtomicWriteFault fault;
        const char* error;
    } cases[] = {
        {"fsync fails", AtomicWriteFault::fsync_fails, "Input/output error (os error 5)"},
        {"a write transfers nothing", AtomicWriteFault::write_transfers_nothing, "failed to write the whole buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto target = dir / "Budget.txt";
        write_file(target, "rent 900\n");
        inject_atomic_write_fault(c.fault);
        auto result = write_atomically(target, "rent 950\n");
        // Cleared before any assertion: a failing `ASSERT_FALSE` returns from the test at once,
        // and the fault could then carry over into later tests.
        inject_atomic_write_fault(AtomicWriteFault::none);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(read_file(target), "rent 900\n");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Budget.txt"});
    }
}

// Another user who can write the folder plants a link under the next temporary name: the
// write must not go through it into the file it points to.
TEST(WriteAtomically, NeverWritesThroughALinkAtTheTemporaryName) {
    TempDir dir;
    TempDir elsewhere;
    const auto victim = elsewhere / "precious.txt";
    write_file(victim, "keep me\n");
    const auto target = dir / "Budget.txt";
    write_file(target, "rent 900\n");
    // Asking for the counter does not use it up, so this is exactly the name the following write
    // will try. The prediction holds only while nothing else in this process writes in between.
    const std::string temp = temporary_file_name("Budget.txt", ::getpid(), next_atomic_write_counter());
    std::filesystem::create_symlink(victim, dir / temp);
    auto result = write_atomically(target, "rent 950\n");
    // The write gives up when the name is taken; it does not move on to another counter value.
    EXPECT_FALSE(result);
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_EQ(read_file(target), "rent 900\n");
}

TEST(WriteAtomically, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const auto target = dir / "Notes.txt";
    // A regular file cannot be renamed over a directory, so the new text can be written out but
    // never put in place. The file inside makes the directory non-empty as well.
    std::filesystem::create_directory(target);
    write_file(target / "inside.txt", "x");
    auto result = write_atomically(target, "text");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("(os error"), std::string::npos) << result.error();
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Notes.txt"});
}

TEST(WriteAtomically, ParentThatIsAFileFailsBeforeAnyTemporaryFile) {
    TempDir dir;
    write_file(dir / "file", "x");
    // `file` is a regular file, so it can neither serve as the parent directory nor be replaced by
    // one.
    auto result = write_atomically(dir / "file" / "state.json", "{}");
    ASSERT_FALSE(result);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file"});
}

TEST(WriteAtomically, PathsWithoutParentOrName) {
    struct Case {
        std::string path;
        std::string error;
    };
    // These answers differ from those of `std::filesystem`, where the parent of "/" is "/" itself
    // and the file name of "/tmp/.." is "..". The writer must tell these cases apart on its own.
    const Case cases[] = {
        {"", "the path has no parent directory"},
        {"/", "the path has no parent directory"},
        {"//", "the path has no parent directory"},
        {"/tmp/..", "the path has no file name"},
        {"/tmp/.", "the path has no file name"},
    };
    for (const auto& c : cases) {
        auto result = write_atomically(c.path, "x");
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error(), c.error) << c.path;
    }
}

TEST(WriteAtomically, ATrailingSeparatorNamesTheSameFile) {
    TempDir dir;
    // `std::filesystem` sees an empty file name after a trailing slash, so taking `filename()` of
    // the path as it stands would find no name here.
    ASSERT_TRUE(write_atomically((dir / "a.txt").string() + "/", "x"));
    EXPECT_EQ(read_file(dir / "a.txt"), "x");
}

// The fault of issue 8: the temporary name used to be about 15 bytes longer than the
// target, so a target whose name was near the 255-byte limit could never be written.
TEST(WriteAtomically, NamesUpToTheFileNameLimitCanBeWritten) {
    TempDir dir;
    const std::string longest = std::string(251, 'n') + ".txt";  // 255 bytes
    ASSERT_TRUE(write_atomically(dir / longest, "kept"));
    EXPECT_EQ(read_file(dir / longest), "kept");

    std::string accents;  // 125 × "é" + ".txt" = 254 bytes
    for (int i = 0; i < 125; ++i) accents += "\xC3\xA9";
    accents += ".txt";
    ASSERT_TRUE(write_atomically(dir / accents, "accents"));
    EXPECT_EQ(read_file(dir / accents), "accents");

    // The byte 0xFF never occurs in UTF-8. Shortening the name at a character boundary must still
    // work on it, since Linux file names are plain bytes.
    const std::string invalid = std::string(250, 'i') + "\xFF.txt";  // 255 bytes, not UTF-8
    ASSERT_TRUE(write_atomically(dir / invalid, "bytes"));
    EXPECT_EQ(read_file(dir / invalid), "bytes");
    // Exactly three entries means that no temporary file stayed and no two long names ended up as
    // the same file.
    EXPECT_EQ(names_in(dir.path()).size(), 3u);
}

TEST(WriteAtomically, UsesOneCounterValuePerCall) {
    TempDir dir;
    // Non-blocking, so that once the queued events are used up `read` fails instead of waiting,
    // which is what ends the loop below.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    // Only creations are watched. A file that arrives by rename is reported as a move, so `a.txt`
    // itself must not appear in the list.
    ASSERT_GE(::inotify_add_watch(inotify, dir.path().c_str(), IN_CREATE), 0);

    const std::uint64_t first = next_atomic_write_counter();
    ASSERT_TRUE(write_atomically(dir / "a.txt", "1"));
    ASSERT_TRUE(write_atomically(dir / "a.txt", "2"));
    EXPECT_EQ(next_atomic_write_counter(), first + 2);

    std::vector<std::string> created;
    // The buffer is read through `inotify_event` pointers, so it needs that type's alignment.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) created.emplace_back(event->name);
            // Events vary in size: `len` counts the name with its padding zeros, and the next
            // header starts right after them.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(inotify);
    const std::string pid = std::to_string(::getpid());
    const std::vector<std::string> expected = {
        ".a.txt." + pid + "-" + std::to_string(first) + ".tmp",
        ".a.txt." + pid + "-" + std::to_string(first + 1) + ".tmp",
    };
    // The order counts too: the first write used `first` and the second `first + 1`. An entry for
    // `a.txt` would mean that the target was created directly.
    EXPECT_EQ(created, expected);
}

TEST(WriteAtomically, ConcurrentWritersNeverMix) {
    TempDir dir;
    const auto target = dir / "shared.txt";
    const std::string a(100000, 'a'), b(100000, 'b');
    std::vector<std::thread> writers;
    // `t` is captured by value because the loop changes it while the threads run. In each step
    // `i`, two threads write `a` and two write `b`, so different contents compete throughout.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(write_atomically(target, (t + i) % 2 ? a : b));
        });
    for (auto& w : writers) w.join();
    const std::string content = read_file(target);
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.txt"});
}

// A writer killed in the middle of `write_atomically` leaves the old or the new content,
// never a mix: a child process rewrites the target over and over, alternating two big
// contents, and is killed at random moments.
TEST(WriteAtomically, AKilledWriterLeavesTheOldOrTheNewContent) {
    TempDir dir;
    const auto target = dir / "Budget.txt";
    const std::string old_content(1 << 20, 'o');
    const std::string new_content(1 << 20, 'n');
    ASSERT_TRUE(write_atomically(target, old_content));

    // The fixed seed repeats the same delays in every run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 random(12345);
    int killed_mid_write = 0;
    // Stops after five leftovers have been seen, or after 60 rounds if the kills keep missing.
    for (int round = 0; round < 60 && killed_mid_write < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must never leave this loop, or it would go on running the parent's tests.
            // Only the signal ends it.
            for (std::uint64_t i = 0;; ++i) (void)write_atomically(target, i % 2 ? old_content : new_content);
        }
        // Waits between 2,000 and 21,999 microseconds, so kills fall at different stages of a
        // write.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaping the child first makes sure it is gone before the directory is examined.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string content = read_file(target);
        ASSERT_TRUE(content == old_content || content == new_content)
            << "round " << round << ": a mix of " << content.size() << " bytes";
        // The killed writer's temporary file, if any, shows it died in the middle.
        for (const auto& name : names_in(dir.path())) {
            if (name == "Budget.txt") continue;
            // The parent already wrote once before the fork, so a process id remembered from then
            // would show up here as the wrong number.
            EXPECT_TRUE(name.starts_with(".Budget.txt." + std::to_string(child) + "-")) << name;
            EXPECT_TRUE(name.ends_with(".tmp")) << name;
            // Removed so that the next round counts only its own leftover and does not meet a name
            // with an earlier child's id.
            std::filesystem::remove(dir / name);
            ++killed_mid_write;
        }
    }
    // Without at least one such kill, the content checks above would have shown nothing about
    // interrupted writes.
    EXPECT_GT(killed_mid_write, 0) << "no writer was ever killed in the middle of a write";
}

TEST(ReadOptionalText, MissingFileIsNone) {
    TempDir dir;
    auto result = read_optional_text(dir / "missing.json");
    ASSERT_TRUE(result);
    // The outer result succeeded and the inner optional is empty: a missing file is an answer, not
    // an error.
    EXPECT_FALSE(result->has_value());
}

TEST(ReadOptionalText, ReadsTheWholeFile) {
    TempDir dir;
    std::string text(200000, 'x');
    // Adds a three-byte character and " end", making 200,007 bytes, so a read that stops after one
    // small buffer or splits a character would show.
    text += "\xE2\x80\xAF end";
    write_file(dir / "a.json", text);
    auto result = read_optional_text(dir / "a.json");
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, text);
}

TEST(ReadOptionalText, InvalidUtf8AndOtherFailuresAreErrors) {
    TempDir dir;
    write_file(dir / "bad.json", "{\"a\":\"\xFF\"}");
    auto bad = read_optional_text(dir / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");

    write_file(dir / "file", "x");
    // The path leads through a regular file. That is a different failure from a missing file, so
    // it must be an error and not an empty result.
    auto not_dir = read_optional_text(dir / "file" / "settings.json");
    ASSERT_FALSE(not_dir);
    EXPECT_NE(not_dir.error().find("(os error"), std::string::npos);
}

// settings.json and state.json are read at start: a FIFO there must not hold the start, a
// device must not be read without end.
TEST(ReadOptionalText, OnlyRegularFilesAreReadAndNothingBlocks) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    testing_support::make_fifo(dir / "fifo");
    std::filesystem::create_symlink("/dev/null", dir / "device");
    // A relative link target is resolved from the link's own directory, so this points to the FIFO
    // made above.
    std::filesystem::create_symlink("fifo", dir / "link to fifo");
    write_file(dir / "real.json", "{}");
    std::filesystem::create_symlink("real.json", dir / "link.json");

    for (const char* name : {"folder", "fifo", "device", "link to fifo"}) {
        // Stays empty unless the call returns, which lets the assertion below tell "never came
        // back" from "came back with an error".
        std::optional<Expected<std::optional<std::string>>> result;
        EXPECT_TRUE(testing_support::returns_without_blocking(dir / "fifo", [&] { result = read_optional_text(dir / name); }))
            << name;
        ASSERT_TRUE(result) << name;
        ASSERT_FALSE(*result) << name;
        EXPECT_EQ(result->error(), "not a regular file") << name;
    }
    auto linked = read_optional_text(dir / "link.json");  // a link to a file is followed
    ASSERT_TRUE(linked && linked->has_value());
    EXPECT_EQ(**linked, "{}");
}

}  // namespace
}  // namespace pellan
