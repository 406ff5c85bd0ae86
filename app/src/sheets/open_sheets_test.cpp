// The open-sheet buffers and the exit, update and page saves, against a temporary sheets
// folder.
#include "app/src/sheets/open_sheets.h"

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/src/common/test_support.h"
#include "app/src/sheets/atomic_write.h"

namespace pellan {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

OpenSheets with_sheet(const std::string& id, const std::string& saved, std::optional<std::string> live) {
    OpenSheets sheets;
    sheets.sheets[id] = OpenSheet{saved, std::move(live)};
    return sheets;
}

// ---- the record ----

TEST(SetLiveText, OnlyForOpenSheetsAndNeverOnceClosed) {
    OpenSheets sheets = with_sheet("a", "saved", std::nullopt);
    set_live_text(sheets, "other", "x");
    EXPECT_EQ(sheets.sheets.size(), 1u);
    set_live_text(sheets, "a", "typed");
    EXPECT_EQ(sheets.sheets["a"], (OpenSheet{"saved", "typed"}));
    sheets.closed = true;
    set_live_text(sheets, "a", "after exit");
    EXPECT_EQ(sheets.sheets["a"].live, "typed");
}

// Evaluates run in parallel; the exit save must not get the text of one that ended late.
TEST(SetLiveText, AnOlderCallNeverReplacesANewerText) {
    OpenSheets sheets = with_sheet("a", "saved", std::nullopt);
    set_live_text(sheets, "a", "newer", 8);
    set_live_text(sheets, "a", "older", 7);
    EXPECT_EQ(sheets.sheets["a"], (OpenSheet{"saved", "newer", 8}));
    set_live_text(sheets, "a", "newest", 9);
    EXPECT_EQ(sheets.sheets["a"], (OpenSheet{"saved", "newest", 9}));
}

TEST(MergeDiskText, Cases) {
    const struct {
        const char* name;
        std::string saved;
        std::optional<std::string> live;
        std::string file;
        bool changed;
        std::optional<std::string> live_after;
    } cases[] = {
        {"own write or no change", "a", "b", "a", false, "b"},
        {"new text, no live text", "a", std::nullopt, "b", true, std::nullopt},
        {"new text the editor already holds", "a", "b", "b", false, "b"},
        {"new text unlike the editor's", "a", "c", "b", true, "c"},
    };
    for (const auto& c : cases) {
        OpenSheets sheets = with_sheet("s", c.saved, c.live);
        EXPECT_EQ(merge_disk_text(sheets, "s", c.file), c.changed) << c.name;
        const OpenSheet& sheet = sheets.sheets["s"];
        EXPECT_EQ(std::pair(sheet.saved, sheet.live), std::pair(c.file, c.live_after)) << c.name;
        // A text the page is told of is one the editor has not shown yet.
        EXPECT_EQ(sheet.outside_unshown, c.changed) << c.name;
    }
    OpenSheets none;
    EXPECT_FALSE(merge_disk_text(none, "s", "x"));
    EXPECT_TRUE(none.sheets.empty());
}

TEST(TakeUnsavedText, OnlyWhileTheFileStillHoldsTheSavedText) {
    const struct {
        const char* name;
        std::optional<std::string> live;
        std::string file;
        std::optional<std::string> taken;
    } cases[] = {
        {"unsaved, file unchanged", "live", "saved", "live"},
        {"file changed outside", "live", "other", std::nullopt},
        {"live equals saved", "saved", "saved", std::nullopt},
        {"no live text", std::nullopt, "saved", std::nullopt},
    };
    for (const auto& c : cases) {
        const OpenSheets sheets = with_sheet("s", "saved", c.live);
        EXPECT_EQ(take_unsaved_text(sheets, "s", c.file), c.taken) << c.name;
    }
    EXPECT_EQ(take_unsaved_text(OpenSheets{}, "s", "saved"), std::nullopt);
}

TEST(OpenSheetsRecord, RememberReplacesAndWorksWhenClosed) {
    OpenSheets sheets = with_sheet("a", "old", "typed");
    sheets.closed = true;
    remember_open_sheet(sheets, "a", "fresh");
    remember_open_sheet(sheets, "b", "b text");
    EXPECT_EQ(sheets.sheets["a"], (OpenSheet{"fresh", std::nullopt}));
    EXPECT_EQ(sheets.sheets["b"], (OpenSheet{"b text", std::nullopt}));
    set_saved_text(sheets, "missing", "x");
    EXPECT_EQ(sheets.sheets.size(), 2u);
    set_saved_text(sheets, "a", "written");
    EXPECT_EQ(sheets.sheets["a"].saved, "written");
}

TEST(OpenSheetsRecord, RenameMovesTheBuffersAndTheCurrentSheet) {
    OpenSheets sheets = with_sheet("old", "saved", "live");
    sheets.sheets["new"] = OpenSheet{"stale", std::nullopt};
    set_current_sheet(sheets, std::string_view("old"));
    rename_open_sheet(sheets, "old", "new");
    EXPECT_EQ(sheets.sheets.size(), 1u);
    EXPECT_EQ(sheets.sheets["new"], (OpenSheet{"saved", "live"}));
    EXPECT_EQ(sheets.current, "new");

    // The current sheet follows even without an entry; another current sheet stays.
    OpenSheets bare;
    bare.current = "x";
    rename_open_sheet(bare, "x", "y");
    EXPECT_EQ(bare.current, "y");
    rename_open_sheet(bare, "z", "w");
    EXPECT_EQ(bare.current, "y");
    EXPECT_TRUE(bare.sheets.empty());
}

TEST(OpenSheetsRecord, ForgetDropsTheEntryAndTheCurrentSheet) {
    OpenSheets sheets = with_sheet("a", "x", std::nullopt);
    sheets.sheets["b"] = OpenSheet{"y", std::nullopt};
    sheets.current = "a";
    forget_open_sheet(sheets, "b");
    EXPECT_EQ(sheets.current, "a");
    forget_open_sheet(sheets, "a");
    EXPECT_TRUE(sheets.sheets.empty());
    EXPECT_EQ(sheets.current, std::nullopt);
    set_current_sheet(sheets, std::nullopt);
    EXPECT_EQ(sheets.current, std::nullopt);
}

TEST(OpenSheetsRecord, UnsavedSheetsInByteOrderOfTheId) {
    OpenSheets sheets;
    sheets.sheets["b"] = OpenSheet{"1", "2"};
    sheets.sheets["B"] = OpenSheet{"1", "3"};
    sheets.sheets["a"] = OpenSheet{"same", "same"};
    sheets.sheets["c"] = OpenSheet{"never evaluated", std::nullopt};
    sheets.sheets["é"] = OpenSheet{"", "typed"};
    EXPECT_EQ(unsaved_sheets(sheets), (std::vector<SheetText>{{"B", "3"}, {"b", "2"}, {"é", "typed"}}));
}

TEST(OpenSheetsRecord, TakeOpenSheetsEmptiesTheRecordAndReturnsNothingOnceClosed) {
    OpenSheets sheets = with_sheet("a", "1", "2");
    sheets.current = "a";
    EXPECT_EQ(take_open_sheets(sheets), (std::vector<SheetText>{{"a", "2"}}));
    EXPECT_TRUE(sheets.sheets.empty());
    EXPECT_EQ(sheets.current, std::nullopt);

    OpenSheets closed = with_sheet("a", "1", "2");
    closed.current = "a";
    closed.closed = true;
    EXPECT_TRUE(take_open_sheets(closed).empty());
    EXPECT_TRUE(closed.sheets.empty());
    EXPECT_EQ(closed.current, std::nullopt);
    EXPECT_TRUE(closed.closed);
}

// ---- saving ----

class SavingTest : public ::testing::Test {
protected:
    SavingTest() : state(dir / "config", settings_in(dir / "sheets"), false) { fs::create_directories(folder()); }

    static Settings settings_in(const fs::path& folder) {
        Settings settings;
        settings.sheetsFolder = folder.string();
        return settings;
    }
    fs::path folder() const { return dir / "sheets"; }

    // An open sheet with a file holding `saved` and an editor text `live`.
    void open_sheet(const std::string& id, const std::string& saved, std::optional<std::string> live) {
        write_file(folder() / (id + ".txt"), saved);
        state.open_sheets.lock()->sheets[id] = OpenSheet{saved, std::move(live)};
    }
    OpenSheet buffer(const std::string& id) { return state.open_sheets.lock()->sheets.at(id); }

    // Makes the `nth` next atomic write into the folder fail (its temporary name is a folder).
    void fail_write(const std::string& id, std::uint64_t nth = 0) {
        fs::create_directory(folder() / temporary_file_name(id + ".txt", ::getpid(), next_atomic_write_counter() + nth));
    }

    TempDir dir;
    AppState state;
};

TEST_F(SavingTest, TheExitSaveWritesOnceAndClosesTheRecord) {
    open_sheet("a", "saved a", "typed a");
    open_sheet("b", "same", "same");
    open_sheet("gone", "saved", "typed");
    fs::remove(folder() / "gone.txt");
    open_sheet("gone untouched", "saved", "saved");
    fs::remove(folder() / "gone untouched.txt");

    ::testing::internal::CaptureStderr();
    save_all_on_exit(&state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pellan: “gone” was gone from the sheets folder; its text is saved as “gone”\n");
    EXPECT_EQ(read_file(folder() / "a.txt"), "typed a");
    EXPECT_EQ(buffer("a"), (OpenSheet{"typed a", "typed a"}));
    // Typed into after its file went: made again. Not typed into: the delete stands.
    EXPECT_EQ(read_file(folder() / "gone.txt"), "typed");
    EXPECT_FALSE(fs::exists(folder() / "gone untouched.txt"));
    EXPECT_TRUE(state.open_sheets.lock()->closed);

    // Editor text no longer counts, and a second exit save writes nothing.
    set_live_text(*state.open_sheets.lock(), "a", "late");
    state.open_sheets.lock()->sheets["b"].live = "changed behind the back";
    save_all_on_exit(&state);
    EXPECT_EQ(read_file(folder() / "a.txt"), "typed a");
    EXPECT_EQ(read_file(folder() / "b.txt"), "same");

    save_all_on_exit(static_cast<AppState*>(nullptr));  // before start-up finished: nothing
}

TEST_F(SavingTest, ExitSaveFailuresGoToStandardErrorAndTheRestIsSaved) {
    open_sheet("a", "1", "2");
    open_sheet("b", "1", "2");
    fail_write("a");
    ::testing::internal::CaptureStderr();
    save_all_on_exit(&state);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pellan: Couldn't save “a”: Is a directory (os error 21)\n");
    EXPECT_EQ(read_file(folder() / "a.txt"), "1");
    EXPECT_EQ(buffer("a").saved, "1");
    EXPECT_EQ(read_file(folder() / "b.txt"), "2");
}

TEST_F(SavingTest, TheUpdateSaveJoinsFailuresInIdOrderAndDoesNotClose) {
    open_sheet("b", "1", "b2");
    open_sheet("a", "1", "a2");
    open_sheet("c", "1", "c2");
    fail_write("a", 0);
    fail_write("b", 1);
    auto saved = save_all_for_update(state);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              "Couldn't save “a”: Is a directory (os error 21); Couldn't save “b”: Is a directory (os error 21)");
    EXPECT_EQ(read_file(folder() / "c.txt"), "c2");
    EXPECT_EQ(buffer("c").saved, "c2");
    EXPECT_EQ(buffer("a").saved, "1");
    EXPECT_FALSE(state.open_sheets.lock()->closed);
}

TEST_F(SavingTest, TheUpdateSaveStillSavesAfterTheExitSaveAndKeepsTypingIntoVanishedSheets) {
    state.open_sheets.lock()->closed = true;
    open_sheet("a", "1", "2");
    open_sheet("renamed", "1", "2");
    fs::rename(folder() / "renamed.txt", folder() / "new name.txt");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(save_all_for_update(state));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(folder() / "a.txt"), "2");
    EXPECT_EQ(read_file(folder() / "renamed.txt"), "2");
    EXPECT_EQ(read_file(folder() / "new name.txt"), "1");
}

// A link or a folder in the sheet's place is no sheet file, and is not written through.
TEST_F(SavingTest, SavesSkipNamesThatAreNoRegularFile) {
    TempDir outside;
    write_file(outside / "target.txt", "outside");
    state.open_sheets.lock()->sheets["link"] = OpenSheet{"x", "y"};
    fs::create_symlink(outside / "target.txt", folder() / "link.txt");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(save_all_for_update(state));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "pellan: “link” was gone from the sheets folder; its text is saved as “link 2”\n");
    EXPECT_EQ(read_file(outside / "target.txt"), "outside");
    EXPECT_TRUE(fs::is_symlink(folder() / "link.txt"));
    // The text went beside it, under a free name, and the record followed.
    EXPECT_EQ(read_file(folder() / "link 2.txt"), "y");
    EXPECT_EQ(buffer("link 2").saved, "y");
}

TEST_F(SavingTest, ThePageSaveWritesItsTextAndKeepsTheLiveText) {
    open_sheet("a", "old", "newest typed");
    ASSERT_TRUE(save_sheet_blocking(state, "a", "sent by the page"));
    EXPECT_EQ(read_file(folder() / "a.txt"), "sent by the page");
    EXPECT_EQ(buffer("a"), (OpenSheet{"sent by the page", "newest typed"}));  // still unsaved
}

// The page sent the save after the evaluate that brought the live text: the saved text is
// the newest, and neither the exit save nor a reopening may put the older live text back.
TEST_F(SavingTest, APageSaveNewerThanTheLiveTextBecomesTheLiveText) {
    open_sheet("a", "old", "older typed");
    state.open_sheets.lock()->sheets["a"].live_order = 5;
    ASSERT_TRUE(save_sheet_blocking(state, "a", "newest", 7));
    EXPECT_EQ(buffer("a"), (OpenSheet{"newest", "newest", 7}));
    EXPECT_EQ(take_unsaved_text(*state.open_sheets.lock(), "a", "newest"), std::nullopt);
    save_all_on_exit(&state);
    EXPECT_EQ(read_file(folder() / "a.txt"), "newest");
}

TEST_F(SavingTest, APageSaveSentBeforeTheNewestEvaluateKeepsItForTheExitSave) {
    open_sheet("a", "old", std::nullopt);
    set_live_text(*state.open_sheets.lock(), "a", "typed after", 9);
    ASSERT_TRUE(save_sheet_blocking(state, "a", "sent", 8));
    EXPECT_EQ(buffer("a"), (OpenSheet{"sent", "typed after", 9}));
    EXPECT_EQ(take_unsaved_text(*state.open_sheets.lock(), "a", "sent"), "typed after");
    save_all_on_exit(&state);
    EXPECT_EQ(read_file(folder() / "a.txt"), "typed after");
}

TEST_F(SavingTest, ThePageSaveRefusals) {
    open_sheet("failing", "x", std::nullopt);
    fail_write("failing");

    EXPECT_EQ(save_sheet_blocking(state, "never opened", "t").error(),
              "“never opened” isn't open: it was renamed or deleted, or is in another sheets folder");
    EXPECT_FALSE(fs::exists(folder() / "never opened.txt"));
    EXPECT_EQ(save_sheet_blocking(state, "failing", "t").error(), "Couldn't save “failing”: Is a directory (os error 21)");
    EXPECT_EQ(buffer("failing").saved, "x");
    EXPECT_EQ(read_file(folder() / "failing.txt"), "x");
}

// The user made the sheet read-only: the save fails as any failed write does, the file
// keeps its text and mode, and once writable again the same save goes through.
TEST_F(SavingTest, AReadOnlySheetIsNotReplacedAndTheSaveCanBeRetried) {
    open_sheet("Budget", "rent 900\n", "rent 950\n");
    fs::permissions(folder() / "Budget.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(save_sheet_blocking(state, "Budget", "rent 950\n").error(),
              "Couldn't save “Budget”: the file is read-only");
    EXPECT_EQ(read_file(folder() / "Budget.txt"), "rent 900\n");
    EXPECT_EQ(buffer("Budget"), (OpenSheet{"rent 900\n", "rent 950\n"}));  // still unsaved
    EXPECT_EQ(fs::status(folder() / "Budget.txt").permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    fs::permissions(folder() / "Budget.txt", fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(save_sheet_blocking(state, "Budget", "rent 950\n"));
    EXPECT_EQ(read_file(folder() / "Budget.txt"), "rent 950\n");
}

TEST_F(SavingTest, ThePageSaveAfterTheExitSaveSucceedsWithoutWriting) {
    open_sheet("a", "old", std::nullopt);
    save_all_on_exit(&state);
    EXPECT_TRUE(save_sheet_blocking(state, "a", "too late"));
    EXPECT_TRUE(save_sheet_blocking(state, "not even open", "too late"));
    EXPECT_EQ(read_file(folder() / "a.txt"), "old");
}

// ---- nothing another program wrote, and nothing typed, is ever dropped ----

std::string conflict_pattern(const std::string& id) {
    return id + R"( \(conflict [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\.[0-9]{2}\)( [0-9]+)?)";
}

// The other names in the folder, beside the sheet's own.
std::vector<std::string> others_in(const fs::path& folder, const std::string& own) {
    std::vector<std::string> names;
    for (const auto& name : testing_support::names_in(folder))
        if (name != own) names.push_back(name);
    return names;
}

// The page's save finds the file as it last knew it, or not. The faults: it checked only
// that the file existed, so another program's write (text or not) was overwritten, and a
// file that had gone took the typed text with it.
TEST_F(SavingTest, ThePageSaveLooksAtTheFileBeforeItReplacesIt) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> outside;
        std::string file_after;         // the sheet's own file
        bool stopped;                   // nothing written: the outside text goes to the page
        bool copy;                      // the outside version kept beside it
    } cases[] = {
        {"unchanged since it was read", [](const fs::path&) {}, "mine\n", false, false},
        {"changed by another program", [](const fs::path& f) { write_file(f, "theirs\n"); }, "theirs\n", true, false},
        {"written in Latin-1", [](const fs::path& f) { write_file(f, "caf\xE9\n"); }, "mine\n", false, true},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, "mine\n", false, false},
        {"its folder removed", [](const fs::path& f) { fs::remove_all(f.parent_path()); }, "mine\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        const fs::path file = folder() / "Car.txt";
        open_sheet("Car", "fuel: 60\n", "mine\n");
        std::string before;
        c.outside(file);
        if (fs::exists(file)) before = read_file(file);
        auto saved = save_sheet_blocking(state, "Car", "mine\n");
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(read_file(file), c.file_after);
        EXPECT_EQ(saved->outside_text.has_value(), c.stopped);
        if (c.stopped) {
            EXPECT_EQ(saved->outside_text, "theirs\n");
            EXPECT_EQ(buffer("Car").saved, "theirs\n");  // merged: the next save keeps both
        }
        const auto others = others_in(folder(), "Car.txt");
        ASSERT_EQ(others.size(), c.copy ? 1u : 0u);
        if (c.copy) {
            EXPECT_THAT(others[0], ::testing::MatchesRegex(conflict_pattern("Car") + R"(\.txt)"));
            EXPECT_EQ(read_file(folder() / others[0]), before);  // byte for byte
            EXPECT_EQ(saved->conflict_copy.value_or("") + ".txt", others[0]);
            EXPECT_FALSE(saved->conflict_copy_is_text);
        }
    }
}

// The fault: after "Kept your version" the user's text was written over the other one,
// which was then gone from the folder.
TEST_F(SavingTest, KeepingTheUsersVersionKeepsTheOtherOneAsAConflictCopy) {
    open_sheet("Car", "fuel: 60\n", "fuel: 60\nmine\n");
    write_file(folder() / "Car.txt", "fuel: 60\ntheirs\n");
    // The watcher takes it in; the page keeps the user's version and saves it.
    ASSERT_TRUE(merge_disk_text(*state.open_sheets.lock(), "Car", "fuel: 60\ntheirs\n"));
    auto saved = save_sheet_blocking(state, "Car", "fuel: 60\nmine\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(folder() / "Car.txt"), "fuel: 60\nmine\n");
    ASSERT_TRUE(saved->conflict_copy);
    EXPECT_TRUE(saved->conflict_copy_is_text);
    EXPECT_EQ(read_file(folder() / (*saved->conflict_copy + ".txt")), "fuel: 60\ntheirs\n");
    // Kept once: the next save writes over the user's own text only.
    auto again = save_sheet_blocking(state, "Car", "fuel: 60\nmine, more\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, SaveOutcome{});
    EXPECT_EQ(others_in(folder(), "Car.txt").size(), 1u);
}

// The page took the outside text into the editor (it evaluated it): an edit of it is no
// conflict, and the line breaks of the file do not make it one.
TEST_F(SavingTest, AnOutsideTextTheEditorShowsNeedsNoCopy) {
    open_sheet("Car", "fuel: 60\n", std::nullopt);
    write_file(folder() / "Car.txt", "fuel: 60\r\ntheirs\r\n");
    ASSERT_TRUE(merge_disk_text(*state.open_sheets.lock(), "Car", "fuel: 60\r\ntheirs\r\n"));
    set_live_text(*state.open_sheets.lock(), "Car", "fuel: 60\ntheirs\n");
    auto saved = save_sheet_blocking(state, "Car", "fuel: 60\ntheirs\nmine\n");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, SaveOutcome{});
    EXPECT_TRUE(others_in(folder(), "Car.txt").empty());
}

// The saves without a page to ask (exit, update, folder switch) keep both versions.
TEST_F(SavingTest, TheExitSaveKeepsAnOutsideVersionItHadNotSeen) {
    open_sheet("Car", "fuel: 60\n", "fuel: 60\nmine\n");
    write_file(folder() / "Car.txt", "fuel: 60\ntheirs\n");
    ::testing::internal::CaptureStderr();
    save_all_on_exit(&state);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, ::testing::MatchesRegex("pellan: “Car” was changed by another program; that version is kept in “" +
                                              conflict_pattern("Car") + "”\n"));
    EXPECT_EQ(read_file(folder() / "Car.txt"), "fuel: 60\nmine\n");
    const auto others = others_in(folder(), "Car.txt");
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(read_file(folder() / others[0]), "fuel: 60\ntheirs\n");
}

// The sheet's name was taken while its file was gone (here by a sheet differing in case):
// the typed text goes to a free name, and the other file is untouched.
TEST_F(SavingTest, ATypedSheetWhoseNameWasTakenMeanwhileGetsAFreeName) {
    open_sheet("Car", "fuel: 60\n", "mine\n");
    fs::remove(folder() / "Car.txt");
    write_file(folder() / "car.txt", "another sheet\n");
    auto saved = save_sheet_blocking(state, "Car", "mine\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->saved_as, "Car 2");
    EXPECT_EQ(read_file(folder() / "Car 2.txt"), "mine\n");
    EXPECT_EQ(read_file(folder() / "car.txt"), "another sheet\n");
    EXPECT_FALSE(state.open_sheets.lock()->sheets.contains("Car"));
    EXPECT_EQ(buffer("Car 2").saved, "mine\n");
}

TEST_F(SavingTest, AConflictCopyWhoseNameIsTakenGetsANumber) {
    open_sheet("Car", "fuel: 60\n", "mine\n");
    write_file(folder() / (conflict_copy_name("Car") + ".txt"), "an older copy\n");
    write_file(folder() / "Car.txt", "theirs\n");
    save_all_on_exit(&state);
    bool numbered = false;
    for (const auto& name : others_in(folder(), "Car.txt")) {
        if (read_file(folder() / name) == "theirs\n") numbered = name == conflict_copy_name("Car") + " 2.txt";
    }
    EXPECT_TRUE(numbered);
}

TEST(SaveOutcomeJson, NullForAPlainSaveAndTheFieldsOtherwise) {
    EXPECT_EQ(save_outcome_json({}), "null");
    EXPECT_EQ(save_outcome_json({.outside_text = "theirs"}), R"({"outsideText":"theirs"})");
    EXPECT_EQ(save_outcome_json({.saved_as = "Car 2"}), R"({"savedAs":"Car 2"})");
    const SaveOutcome copied{.conflict_copy = "Car (conflict 2026-12-16 14.05)", .conflict_copy_is_text = false};
    EXPECT_EQ(save_outcome_json(copied), R"j({"conflictCopy":"Car (conflict 2026-12-16 14.05)","conflictCopyIsText":false})j");
}

}  // namespace
}  // namespace pellan
