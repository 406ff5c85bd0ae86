// The install of a downloaded update against a program file of the test's own: the file
// replaced, the previous one kept and the restart watched, the sheets saved before the
// restart, every refusal leaving file, sheets and status as they were, the one-at-a-time
// guard, the command's and the dialog's reports, and the next start's tidying up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/src/common/test_support.h"
#include "app/src/desktop/dispatcher.h"
#include "app/src/sheets/atomic_write.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/updates/install.h"
#include "app/src/updates/test/elf_fixture.h"
#include "app/src/updates/test/update_fixture.h"

namespace pellan {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::UpdateFixture;
using testing_support::write_file;

constexpr auto none = std::nullopt;
// What the program file holds at the start of each test. Its text differs from that of
// `program_of("1.3.0")`, so reading the file tells which of the two programs is in place.
const std::string old_program = updater::testing::runnable_package("the running 1.2.0");

// Built anew at each call, and the tests compare the installed file with the result of a second
// call, so equal versions have to give equal bytes.
std::string program_of(const std::string& version) { return updater::testing::runnable_package("program " + version); }

// Every path lies in a temporary folder, and the tests steer an install through `steps`, the same
// object the shell was given. The tests and the case table both reach its members by name, hence
// everything is public.
class InstallTest : public UpdateFixture {
public:
    InstallTest() {
        write_file(executable(), old_program);
        fs::create_directories(sheets());
        state->settings.lock()->sheetsFolder = sheets().string();
        shell.config.version = running_version;
        // An empty path would mean the running program's own file, which here is the test binary
        // itself, so this has to be set before an install can run.
        steps->executable = executable();
        // A watch started by a test would outlive it; this one records what it was given and
        // the program file as it was then.
        steps->watch_restart = [this](const RestartWatch& watch) -> Expected<void> {
            // Returning success lets the install go on to the rename. The file is read at this
            // moment because it shows whether the watch came before or after the replacement.
            watches.push_back(watch);
            program_when_watched = read_file(executable());
            return {};
        };
        // The pointer is shared, not the steps copied: a test that changes `steps->open_file`
        // after this still changes what the next install uses.
        shell.manage(steps);
        // Routes `shell.call` to the program's command handler; `reply_of` needs it to reach
        // `install_update`.
        shell.builder.on_command = &invoke_handler;
    }

    fs::path program_folder() const { return dir / "opt"; }
    fs::path executable() const { return program_folder() / "pellan"; }
    fs::path sheets() const { return dir / "sheets"; }
    fs::path sheet_file(const std::string& id) const { return sheets() / (id + ".txt"); }
    // Spelled out here instead of calling `kept_program`, so the names the install uses are
    // checked against fixed ones. The same goes for `note()`.
    fs::path kept() const { return program_folder() / ".pellan.previous"; }
    fs::path note() const { return program_folder() / ".pellan.update-failed"; }

    // A downloaded update whose package was signed for `signed_version` with the trusted key.
    void hold_ready(const std::string& version = "1.3.0", std::string package = program_of("1.3.0"),
                    std::optional<std::string> signed_version = none) {
        updater::Update update;
        update.version = version;
        // Taken from the setup and not from `keys`: a test that replaces `keys` and calls this
        // again gets a package signed by a key that doesn't match this one.
        update.pubkey = setup->updater.pubkey;
        // The version is part of the signed comment. With `version` "1.3.0" and `signed_version`
        // "1.2.9" the comment ends in "version:1.2.9" while the update says 1.3.0, and the install
        // must refuse it although the bytes are as signed.
        const std::string comment = "timestamp:1700000000\tversion:" + signed_version.value_or(version);
        update.signature = base64_encode(updater::sign(keys.secret_key, testing_support::bytes_of(package), comment));
        std::vector<std::uint8_t> bytes(package.begin(), package.end());
        *state->updates.downloaded.lock() =
            std::make_shared<const DownloadedUpdate>(DownloadedUpdate{update, version, "Notes.", std::move(bytes)});
        // Puts the status at `ready` whatever it was, and that status names 1.3.0 whatever
        // `version` is. A test that wants another status has to set it after this call.
        set_status(ready);
    }

    // `saved` goes both to the disk and into the open sheet, so the two agree and only a differing
    // `live` counts as unsaved text. An id used before is replaced.
    void open_sheet(const std::string& id, const std::string& saved, std::optional<std::string> live) {
        write_file(sheet_file(id), saved);
        state->open_sheets.lock()->sheets[id] = OpenSheet{saved, std::move(live)};
    }

    // The `nth` next sheet write fails: its temporary name is taken by a folder.
    void fail_sheet_write(const std::string& id, std::uint64_t nth) {
        // The name is foretold from the process id and the write counter, so this belongs after
        // any earlier sheet write and before the install. Reading the counter doesn't move it:
        // with the counter at 7, `nth` 0 blocks the write numbered 7 and `nth` 1 the one numbered
        // 8.
        fs::create_directory(sheets() / temporary_file_name(id + ".txt", ::getpid(), next_atomic_write_counter() + nth));
    }

    // "restarted", "done" (success without a restart), or the failure text.
    std::string install() {
        // The test shell throws `FakeRestart` where the real one would not return, which is how an
        // install that goes ahead can be told from one that succeeded doing nothing. Other
        // exceptions pass through and fail the test.
        try {
            auto installed = install_downloaded_update(shell);
            return installed ? "done" : installed.error();
        } catch (const shell::FakeRestart&) {
            return "restarted";
        }
    }

    // Neither the program file nor its folder changed.
    void expect_program_untouched() {
        // The bytes show that the program is the old one; the list of names shows that neither a
        // half-written new file, a kept copy nor a note was left beside it.
        EXPECT_EQ(read_file(executable()), old_program);
        EXPECT_EQ(testing_support::names_in(program_folder()), std::vector<std::string>{"pellan"});
    }

    bool restarted() const { return std::count(shell.log.begin(), shell.log.end(), "restart") > 0; }

    // Compared as a whole after an install, so a change to any of its fields shows up, not only
    // one to the state.
    const UpdateStatus ready{UpdateState::ready, "1.3.0", "Notes.", none, 42};
    const std::string not_started =
        "Couldn't install Pellan 1.3.0: it stopped before it had started, so Pellan 1.2.0 was put back";
    TempDir dir;
    // Starts from the system's steps, so opening, renaming and linking really happen in the
    // temporary folder unless a test replaces one of them.
    std::shared_ptr<InstallSteps> steps = std::make_shared<InstallSteps>(program_install_steps());
    std::vector<RestartWatch> watches;
    std::string program_when_watched;
};

TEST_F(InstallTest, ReplacesTheProgramSavesTheSheetsAndRestarts) {
    hold_ready();
    // Three kinds of sheet: "a" has unsaved text and its file, "same" has nothing to save, and
    // "gone" has unsaved text but loses its file below.
    open_sheet("a", "1 + 1", "1 + 1\n2 * 3");
    open_sheet("same", "5", "5");
    open_sheet("gone", "saved", "typed");
    fs::remove(sheet_file("gone"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install(), "restarted");
    // Typed into after its file went: made again, and said.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pellan: “gone” was gone from the sheets folder; its text is saved as “gone”\n");

    EXPECT_EQ(read_file(executable()), program_of("1.3.0"));
    // Compared for equality, so the mode must come out as exactly 0755, whatever mode the file was
    // first created with.
    EXPECT_EQ(fs::status(executable()).permissions(), fs::perms(0755));
    // The previous program stays until the new one has started, and the watch over the
    // restart ran before the new one took its place.
    EXPECT_EQ(testing_support::names_in(program_folder()), (std::vector<std::string>{".pellan.previous", "pellan"}));
    EXPECT_EQ(read_file(kept()), old_program);
    // An assertion that ends the test, because the lines below index the first watch.
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0].executable, executable());
    EXPECT_EQ(watches[0].kept, kept());
    EXPECT_EQ(watches[0].note, note());
    EXPECT_EQ(watches[0].failure, not_started);
    EXPECT_EQ(program_when_watched, old_program);
    EXPECT_EQ(read_file(sheet_file("a")), "1 + 1\n2 * 3");
    EXPECT_EQ(read_file(sheet_file("gone")), "typed");  // nothing typed is dropped
    // The restart's own exit save finds the sheets closed.
    EXPECT_TRUE(state->open_sheets.lock()->closed);
    // The flag stays set on the way into the restart, so a request that arrives meanwhile still
    // does nothing. The failing installs below have to clear it.
    EXPECT_TRUE(state->updates.installing);
    EXPECT_EQ(status(), ready);
    EXPECT_TRUE(update_events().empty());
}

TEST_F(InstallTest, RefusedWithoutAReadyUpdate) {
    struct Case {
        UpdateState state;
        bool downloaded;
    };
    // An install needs both the ready status and the held bytes. The rows take away one or both:
    // ready without a download is refused, and so is a download whose status is anything but
    // ready.
    for (Case c : {Case{UpdateState::idle, false}, Case{UpdateState::up_to_date, false},
                   Case{UpdateState::checking, false}, Case{UpdateState::error, false},
                   Case{UpdateState::ready, false}, Case{UpdateState::checking, true},
                   Case{UpdateState::downloading, true}, Case{UpdateState::error, true}}) {
        SCOPED_TRACE(std::string(to_text(c.state)) + (c.downloaded ? " with a download" : " without"));
        state->updates.downloaded.lock()->reset();
        if (c.downloaded) hold_ready();
        // Has to follow `hold_ready`, which would otherwise leave the status at ready and let the
        // install go ahead.
        set_status({c.state, none, none, none, none});
        open_sheet("a", "1", "2");

        EXPECT_EQ(install(), "There's no downloaded update to install");
        // Still the saved "1" and not the typed "2": the refusal comes before the sheets are
        // saved.
        EXPECT_EQ(read_file(sheet_file("a")), "1");
        EXPECT_FALSE(state->updates.installing);
        expect_program_untouched();
    }
}

TEST_F(InstallTest, AnotherInstallUnderWayMakesARequestSucceedDoingNothing) {
    hold_ready();
    open_sheet("a", "1", "2");
    // Stands for an install running elsewhere. The request below must leave the flag set, since
    // clearing it would let a third request start beside the running one.
    state->updates.installing = true;
    EXPECT_EQ(install(), "done");
    EXPECT_EQ(read_file(sheet_file("a")), "1");
    EXPECT_TRUE(state->updates.installing);
    expect_program_untouched();
    EXPECT_FALSE(restarted());
}

TEST_F(InstallTest, TwoInstallsAtOnceInstallOnce) {
    hold_ready();
    // The first promise tells the test that the first install has reached its file step, the
    // second lets that install go on. Together they fix the overlap without any sleeping.
    std::promise<void> first_is_writing, go_on;
    // Shared because the lambda goes into a `std::function`, which needs a copyable callable, and
    // a plain future can't be copied.
    auto resume = go_on.get_future().share();
    std::atomic<int> opened{0};
    // A copy taken before the step is replaced; calling `steps->open_file` from inside the new
    // lambda would call the lambda itself.
    const auto open = steps->open_file;
    steps->open_file = [&, resume](const char* path, int flags, mode_t mode) {
        // Only the first open waits. A second install that wrongly got this far would not hang but
        // raise the count, and the check for 1 below would catch it.
        if (opened++ == 0) {
            first_is_writing.set_value();
            resume.wait();
        }
        return open(path, flags, mode);
    };
    std::string first;
    std::thread installer([&] { first = install(); });
    first_is_writing.get_future().wait();
    EXPECT_EQ(install(), "done");  // while the first one writes
    go_on.set_value();
    // The thread writes `first` and uses locals of this test by reference, so it must end before
    // `first` is read and before they go out of scope.
    installer.join();
    EXPECT_EQ(first, "restarted");
    // One open for the new program file. The previous program is kept through a hard link, which
    // opens nothing through this step.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(read_file(executable()), program_of("1.3.0"));
}

TEST_F(InstallTest, AFailingSaveInstallsNothingAndLeavesTheSheetsOpen) {
    hold_ready();
    open_sheet("a", "1", "a2");
    open_sheet("b", "1", "b2");
    open_sheet("c", "1", "c2");
    // Sheets are written in the order of their ids, one counter value each. If the next value is
    // 7, "a" meets the folder at 7, "b" the one at 8, and "c" finds 9 free. So two failures are
    // joined in one message and a later sheet is still written.
    fail_sheet_write("a", 0);
    fail_sheet_write("b", 1);

    EXPECT_EQ(install(),
              "Couldn't save “a”: Is a directory (os error 21); Couldn't save “b”: Is a directory (os error 21), "
              "so the update wasn't installed");
    EXPECT_EQ(read_file(sheet_file("c")), "c2");  // the sheets that could be written stay saved
    EXPECT_FALSE(state->open_sheets.lock()->closed);
    EXPECT_FALSE(state->updates.installing);
    EXPECT_EQ(status(), ready);
    expect_program_untouched();

    // Once the sheets can be written, the same request goes ahead.
    for (const auto& entry : fs::directory_iterator(sheets()))
        if (entry.is_directory()) fs::remove(entry.path());
    // Works without a new download or status: the failed try released the flag and kept the
    // update.
    EXPECT_EQ(install(), "restarted");
    EXPECT_EQ(read_file(sheet_file("a")), "a2");
}

// Fails the way a system call does, with -1 and the reason in `errno`, from which the install
// makes its text: EROFS becomes "Read-only file system (os error 30)".
int refuse(int error) {
    errno = error;
    return -1;
}

// `arrange` runs when the update and the sheet are already in place, so a row may replace the held
// update, one of the steps, or the path of the program.
struct FailureCase {
    const char* name;
    std::function<void(InstallTest&, InstallSteps&)> arrange;
    std::string error;  // after "Couldn't install Pellan 1.3.0: "; {folder} and {file} are filled in
};
// A failing row is named in the test log, not shown as raw bytes.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class InstallFailures : public InstallTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailures, LeaveTheProgramAndTheStatusAsTheyWere) {
    hold_ready();
    open_sheet("a", "1", "2");
    GetParam().arrange(*this, *steps);
    std::string expected = "Couldn't install Pellan 1.3.0: " + GetParam().error;
    // Fills in the paths, known only once the fixture has its temporary folder. Each mark is
    // replaced once, at its first place; "{folder}/missing" becomes the program folder's path
    // followed by "/missing".
    for (auto [mark, path] : {std::pair{"{folder}", program_folder()}, std::pair{"{file}", executable()},
                              std::pair{"{kept}", kept()}})
        if (auto at = expected.find(mark); at != std::string::npos) expected.replace(at, std::strlen(mark), path.string());

    EXPECT_EQ(install(), expected);
    expect_program_untouched();
    EXPECT_EQ(read_file(sheet_file("a")), "2");  // saved before the install was tried
    // The text was saved, but the sheets must stay open, because the program goes on running and
    // can be typed into.
    EXPECT_FALSE(state->open_sheets.lock()->closed);
    EXPECT_FALSE(state->updates.installing);
    EXPECT_EQ(status(), ready);
    EXPECT_FALSE(restarted());
}

const FailureCase failure_cases[] = {
    {"ReadOnlyFileSystem",
     [](InstallTest&, InstallSteps& s) { s.open_file = [](const char*, int, mode_t) { return refuse(EROFS); }; },
     "can't write to {folder}: Read-only file system (os error 30)"},
    {"FolderNotWritable",
     [](InstallTest&, InstallSteps& s) { s.open_file = [](const char*, int, mode_t) { return refuse(EACCES); }; },
     "can't write to {folder}: Permission denied (os error 13)"},
    {"AnotherFileSystem",
     [](InstallTest&, InstallSteps& s) { s.rename_file = [](const char*, const char*) { return refuse(EXDEV); }; },
     "{file} is on another file system than its folder, so it can't be replaced"},
    {"RenameRefused",
     [](InstallTest&, InstallSteps& s) { s.rename_file = [](const char*, const char*) { return refuse(EBUSY); }; },
     "can't replace {file}: Device or resource busy (os error 16)"},
    {"PackageChangedAfterSigning",
     [](InstallTest& t, InstallSteps&) {
         // The held update is shared and const, so the row changes a copy and puts that in its
         // place. Each lock lasts for one statement only, so the second doesn't wait for the
         // first.
         auto held = *t.state->updates.downloaded.lock();
         auto changed = std::make_shared<DownloadedUpdate>(*held);
         // Flips a single bit and leaves the signature alone, so the check must cover the bytes up
         // to the last one.
         changed->bytes.back() ^= 1;
         *t.state->updates.downloaded.lock() = changed;
     },
     "the package failed its signature check"},
    {"SignedForAnotherVersion", [](InstallTest& t, InstallSteps&) { t.hold_ready("1.3.0", program_of("1.3.0"), "1.2.9"); },
     "the package failed its signature check"},
    {"SignedByAnotherKey",
     [](InstallTest& t, InstallSteps&) {
         // Only the signing key changes; the public key in the setup stays, so `hold_ready` now
         // makes a well-formed signature that doesn't verify.
         t.keys = updater::generate_key_pair();
         t.hold_ready();
     },
     "the package failed its signature check"},
    {"NotALinuxProgram", [](InstallTest& t, InstallSteps&) { t.hold_ready("1.3.0", "PK\x03\x04 an archive"); },
     "the package is not a Linux program"},
    {"AProgramForAnotherMachine",
     [](InstallTest& t, InstallSteps&) {
         // Signed properly, so it passes the signature check and is refused only for the machine
         // it was built for.
         t.hold_ready("1.3.0", updater::testing::elf_file(updater::testing::another_machine()));
     },
     updater::testing::another_machine_text()},
    {"PreviousProgramCannotBeKept",
     [](InstallTest&, InstallSteps& s) {
         // With links refused the install falls back to copying the previous program, and it is
         // this copy that then fails. Refusing the link alone would not stop the install.
         s.link_file = [](const char*, const char*) { return refuse(EPERM); };
         // Captures the old step by value before the assignment overwrites it. Only the path
         // ending in ".previous" is refused; the new program's file opens as usual, so the test
         // also shows that it is removed again.
         s.open_file = [open = s.open_file](const char* path, int flags, mode_t mode) {
             return std::string_view(path).ends_with(".previous") ? refuse(ENOSPC) : open(path, flags, mode);
         };
     },
     "can't keep the previous program as {kept}: can't write to {folder}: No space left on device (os error 28)"},
    {"RestartCannotBeWatched",
     [](InstallTest&, InstallSteps& s) {
         // Fails after the new file and the kept copy were made but before the rename, so both
         // have to be cleaned up.
         s.watch_restart = [](const RestartWatch&) -> Expected<void> {
             return unexpected("can't watch the restart: Resource temporarily unavailable (os error 11)");
         };
     },
     "can't watch the restart: Resource temporarily unavailable (os error 11)"},
    {"ProgramFolderGone",
     [](InstallTest& t, InstallSteps& s) { s.executable = t.program_folder() / "missing" / "pellan"; },
     "can't write to {folder}/missing: No such file or directory (os error 2)"},
};

// The row names become parts of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Install, InstallFailures, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Root writes into a read-only folder all the same; everyone else is refused by the system.
TEST_F(InstallTest, AFolderTheUserCannotWriteIsRefusedBySystem) {
    hold_ready();
    fs::permissions(program_folder(), fs::perms(0555));
    // Asks the system instead of comparing the user id, so it also covers other users whom the
    // mode bits don't stop.
    if (::access(program_folder().c_str(), W_OK) == 0) {
        // Put back before the skip, which returns at once; without write permission the temporary
        // folder's contents could not be deleted.
        fs::permissions(program_folder(), fs::perms(0755));
        GTEST_SKIP() << "this user writes into read-only folders";
    }
    EXPECT_EQ(install(), "Couldn't install Pellan 1.3.0: can't write to " + program_folder().string() +
                             ": Permission denied (os error 13)");
    fs::permissions(program_folder(), fs::perms(0755));
    expect_program_untouched();
}

TEST_F(InstallTest, WithoutHardLinksThePreviousProgramIsKeptAsACopy) {
    hold_ready();
    steps->link_file = [](const char*, const char*) { return refuse(EPERM); };
    EXPECT_EQ(install(), "restarted");
    EXPECT_EQ(read_file(executable()), program_of("1.3.0"));
    EXPECT_EQ(read_file(kept()), old_program);
    // The copy needs the same mode as a program, or it could not be run once it is put back.
    EXPECT_EQ(fs::status(kept()).permissions(), fs::perms(0755));
}

// ---- after the restart ----

TEST_F(InstallTest, ANewProgramThatDidNotStartIsReplacedByThePreviousOneWhichSaysWhy) {
    hold_ready();
    ASSERT_EQ(install(), "restarted");
    ASSERT_EQ(watches.size(), 1u);

    // What the watch does once the restarted process ended with the kept copy still there.
    ASSERT_TRUE(put_previous_back(watches[0]));
    EXPECT_EQ(read_file(executable()), old_program);
    // The note holds the text the install handed to the watch, so the sentence was made by the
    // version that was running, before the restart.
    EXPECT_EQ(read_file(note()), not_started);

    // The previous program's start.
    finish_install_at_start(shell);
    ASSERT_EQ(shell.shown_messages.size(), 1u);
    EXPECT_EQ(shell.shown_messages[0].title, "Couldn't install the update");
    EXPECT_EQ(shell.shown_messages[0].message, not_started);
    EXPECT_EQ(shell.shown_messages[0].kind, shell::DialogKind::error);
    EXPECT_EQ(testing_support::names_in(program_folder()), std::vector<std::string>{"pellan"});

    // Once shown, the note is gone: a later start says nothing.
    finish_install_at_start(shell);
    EXPECT_EQ(shell.shown_messages.size(), 1u);
}

TEST_F(InstallTest, WithoutAKeptCopyTheWatchPutsNothingBack) {
    // No kept copy means that the new program has started and tidied up, so there is nothing to
    // undo. The folder check also shows that no note is written.
    RestartWatch watch{executable(), kept(), note(), not_started};
    EXPECT_FALSE(put_previous_back(watch));
    expect_program_untouched();
}

TEST_F(InstallTest, AStartedProgramRemovesWhatAnInstallLeft) {
    // A process that has ended: its pid is free.
    const pid_t ended = ::fork();
    // Ends the child without running exit handlers or flushing buffers it shares with the test
    // program. Waiting for it below matters too: until then its process id would still exist.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string own = std::to_string(::getpid());
    write_file(kept(), old_program);
    // The names hold a process id and a counter. A file is left over when its id is this process's
    // own or belongs to no running process.
    const std::vector<std::string> left = {".pellan." + own + "-0.update",
                                           ".pellan." + std::to_string(ended) + "-3.update"};
    // Another process's write under way, and files that are not an install's.
    const std::vector<std::string> kept_names = {".other." + own + "-0.update", ".pellan.1-0.update",
                                                 ".pellan." + own + "-x.update", ".pellan." + own + ".update",
                                                 "notes.txt"};
    for (const auto& name : left) write_file(program_folder() / name, "half a program");
    for (const auto& name : kept_names) write_file(program_folder() / name, "not ours");
    // The byte 0xff can't occur in UTF-8, so this note can't be shown as text. It must still be
    // removed, as the list of names below shows.
    write_file(note(), "\xff not a sentence");

    ::testing::internal::CaptureStderr();
    finish_install_at_start(shell);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    std::vector<std::string> expected = kept_names;
    expected.push_back("pellan");
    // Sorted because the folder's names are compared in order, and `kept_names` is not written in
    // that order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing_support::names_in(program_folder()), expected);
    EXPECT_EQ(read_file(executable()), old_program);
    EXPECT_TRUE(shell.shown_messages.empty());  // a note that is not text is dropped unseen
}

// ---- the command and the dialog ----

std::string reply_of(InstallTest& t) {
    auto reply = t.shell.call("main", "install_update");
    // The call only queues the install for the pool; the reply can be read once the queued tasks
    // have run. An answer with a value is a success, "null" here, and one without is a failure.
    t.shell.tasks.run_until_idle();
    if (!reply->answered()) return "no reply";
    return reply->value ? *reply->value : "error: " + reply->error.value_or("");
}

TEST_F(InstallTest, TheCommandRepliesWithTheInstallsOutcome) {
    EXPECT_EQ(reply_of(*this), "error: There's no downloaded update to install");

    hold_ready();
    // Set and cleared by hand, as no real install is running: the request itself leaves the flag
    // alone, so the next case would otherwise do nothing too.
    state->updates.installing = true;
    EXPECT_EQ(reply_of(*this), "null");
    state->updates.installing = false;

    steps->rename_file = [](const char*, const char*) { return refuse(EXDEV); };
    EXPECT_EQ(reply_of(*this), "error: Couldn't install Pellan 1.3.0: " + executable().string() +
                                   " is on another file system than its folder, so it can't be replaced");

    // The blocking task ends without a result.
    steps->open_file = [](const char*, int, mode_t) -> int { throw std::runtime_error("the pool stopped"); };
    // The exception leaves the install from its first file step, so the message has the general
    // prefix without a version. The flag must be released on this way out as well.
    EXPECT_EQ(reply_of(*this), "error: Couldn't install the update: the pool stopped");
    EXPECT_FALSE(state->updates.installing);
    expect_program_untouched();
}

TEST_F(InstallTest, TheRestartAnswersFailureIsAnErrorDialogAndNothingElse) {
    ::testing::internal::CaptureStderr();
    install_update_or_report(shell);
    ASSERT_EQ(shell.shown_messages.size(), 1u);
    const shell::MessageDialog& dialog = shell.shown_messages[0];
    EXPECT_EQ(dialog.title, "Couldn't install the update");
    EXPECT_EQ(dialog.message, "There's no downloaded update to install");
    EXPECT_EQ(dialog.kind, shell::DialogKind::error);
    EXPECT_TRUE(dialog.buttons.empty());
    EXPECT_EQ(dialog.parent, "");

    // Another install under way: no dialog.
    hold_ready();
    state->updates.installing = true;
    // Success without a restart is not a failure, so the count of messages stays at the one shown
    // above.
    install_update_or_report(shell);
    EXPECT_EQ(shell.shown_messages.size(), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(update_events().empty());
}

}  // namespace
}  // namespace pellan
