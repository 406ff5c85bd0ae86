// The sheet commands on a temporary sheets folder, with the shell's recording fake.
#include "app/src/sheets/sheet_commands.h"

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"
#include "app/src/common/test_support.h"
#include "app/src/sheets/commands.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/state_file.h"

namespace pellan {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// GLib reads XDG_DATA_HOME once, at its first use, so the trash the deletions go to is
// set before any test runs.
struct TrashHome {
    // mkdtemp writes the chosen name over the X's in the buffer it is given, so `pattern` holds
    // the real folder afterwards. When it fails, `path` stays empty and the environment is left as
    // it was.
    TrashHome() {
        std::string pattern = (fs::temp_directory_path() / "pellan-trash-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
            ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        }
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor at exit. An
    // empty `path` means the constructor made no folder, so there is none to remove.
    ~TrashHome() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
};
const TrashHome trash_home;

// A fixed clock for the `clock` parameter of the commands, so that headers and results do not
// depend on the day the tests run.
DateTime thursday_5_march_2026() { return {{2026, 3, 5}, 10 * 3600, 0}; }

// The tests compare this number before and after a call to see that a file was not replaced: a new
// file renamed over the old one has another inode. A failed stat gives 0, so the file has to exist
// when the first number is taken.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Runs the real commands on files under `root`, with the fake shell recording what they send.
// GoogleTest builds a new fixture for each test, so no buffer, setting or event carries over. The
// member order matters: `folder` and `config` are made from `root`, and `state` from both. The
// sheets folder itself is not created here, which the tests of a missing folder depend on.
class SheetCommands : public ::testing::Test {
protected:
    SheetCommands() { shell.manage(state); }

    // A sheet file whose modification time is `age_seconds` in the past.
    void sheet(const std::string& id, const std::string& text, int age_seconds = 0) {
        write_file(folder / (id + ".txt"), text);
        // The time is set after the write, because writing stamps the file with the present. Lists
        // are sorted newest first, so the ages given here decide the order a test sees.
        fs::last_write_time(folder / (id + ".txt"), fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    }
    // Copies the payloads under the shell's mutex, so callers compare them with no lock held. The
    // target is checked here, so a list sent to another window fails whichever test asked for the
    // lists.
    std::vector<std::string> lists_sent() {
        std::lock_guard lock(shell.mutex);
        std::vector<std::string> lists;
        for (const auto& event : shell.events) {
            if (event.event != "sheets-changed") continue;
            EXPECT_EQ(event.target, "main");
            lists.push_back(event.payload.value_or(""));
        }
        return lists;
    }
    // The ids keep the order of the payload. With no event sent the result is empty, so a match
    // with a non-empty list also shows that a list was sent.
    std::vector<std::string> ids_in_last_list() {
        std::vector<std::string> ids;
        const auto lists = lists_sent();
        if (lists.empty()) return ids;
        for (const auto& entry : nlohmann::json::parse(lists.back())) ids.push_back(entry["id"]);
        return ids;
    }
    // The guard is a temporary that lasts until the copy is made. A test that keeps its own guard
    // on `open_sheets` calls this before taking it or after that guard's scope has ended.
    std::optional<std::string> current() { return state->open_sheets.lock()->current; }

    TempDir root;
    fs::path folder = root / "sheets";
    fs::path config = root / "config";
    shell::FakeShell shell;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(config, default_settings(folder), false);
};

// ---- listing and the first sheet ----

TEST_F(SheetCommands, AMissingFolderListsAsEmptyAndAFileInItsPlaceFails) {
    auto listed = list_sheets_in_folder(*state);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(listed->empty());

    // `list_sheet_entries` opens the folder with O_DIRECTORY and takes only ENOENT as an empty
    // list. A plain file gives ENOTDIR, which is error 20 on Linux, and is reported.
    write_file(folder, "not a folder");
    listed = list_sheets_in_folder(*state);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "Couldn't read the sheets folder " + folder.string() + ": Not a directory (os error 20)");
}

TEST_F(SheetCommands, InitialSheetInAnEmptyFolderCreatesUntitled) {
    auto entry = initial_sheet_entry(shell, *state);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->id, "Untitled");
    EXPECT_EQ(entry->name, "Untitled");
    // An empty file yields no block to read, so there is neither a line feed nor an unfinished
    // last line to count, and the sum is 0.
    EXPECT_EQ(entry->lines, 0u);
    EXPECT_EQ(read_file(folder / "Untitled.txt"), "");
    EXPECT_EQ(ids_in_last_list(), std::vector<std::string>{"Untitled"});
    // Created and open, but neither current nor remembered as the last sheet.
    EXPECT_EQ(state->open_sheets.lock()->sheets.at("Untitled").saved, "");
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_FALSE(fs::exists(config / "state.json"));
}

TEST_F(SheetCommands, InitialSheetPrefersTheLastSheetOnlyWhenAskedAndListed) {
    sheet("Older", "a\n", 60);
    sheet("Newer", "b\n", 0);
    struct Case {
        bool reopen;
        std::optional<std::string> last;
        std::string expected;
    };
    // "Older" is 60 seconds behind "Newer", so it can only be chosen through state.json; every
    // fallback gives "Newer".
    const Case cases[] = {
        {true, "Older", "Older"},
        {true, "Gone", "Newer"},
        {true, "older", "Newer"},  // byte for byte
        {true, std::nullopt, "Newer"},
        {false, "Older", "Newer"},
    };
    for (const auto& c : cases) {
        state->settings.lock()->reopenLastSheet = c.reopen;
        // Removing the file first keeps the name from the previous case out of this one, and gives
        // the case without a last sheet no state.json at all. Removing a file that is not there is
        // no error.
        fs::remove(config / "state.json");
        if (c.last) remember_last_sheet(config, *c.last);
        auto entry = initial_sheet_entry(shell, *state);
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_EQ(entry->id, c.expected) << c.reopen << " " << c.last.value_or("(none)");
    }
    // A listed sheet was found in every case, so none was created and no list had to be sent.
    EXPECT_TRUE(lists_sent().empty());
    EXPECT_EQ(current(), std::nullopt);
}

// The main window's first call: the entry, the file's text and the results of the text as
// the editor holds it, in one reply; the live text is the editor's.
TEST_F(SheetCommands, TheInitialSheetOpenedComesWithItsTextAndResults) {
    sheet("Budget", "rent 800\r\nfood 200\rsum\n");
    auto json = opened_initial_sheet_json(shell, *state, 1000, &thursday_5_march_2026, 7);
    ASSERT_TRUE(json) << json.error();
    const auto reply = nlohmann::json::parse(*json);
    EXPECT_EQ(reply["entry"]["id"], "Budget");
    EXPECT_EQ(reply["text"], "rent 800\r\nfood 200\rsum\n");
    // The CR LF pair, the lone CR and the LF each become one line feed. Three breaks make four
    // lines, the last one empty, which is the count expected of the results below.
    const std::string editor = "rent 800\nfood 200\nsum\n";
    // Both sides are compared as parsed JSON and computed with the same clock, so neither the
    // order of the keys nor the date can make them differ.
    EXPECT_EQ(reply["results"], nlohmann::json::parse(evaluate_packed_command(*state, editor, "Budget", &thursday_5_march_2026)));
    EXPECT_EQ(reply["results"]["lines"].size(), 4u);
    EXPECT_FALSE(reply.contains("openError"));
    EXPECT_EQ(current(), "Budget");
    const auto sheets = state->open_sheets.lock();
    // `saved` keeps the line breaks of the file, since it is what the file is later compared with;
    // only `live` has the editor's line feeds.
    EXPECT_EQ(sheets->sheets.at("Budget").saved, "rent 800\r\nfood 200\rsum\n");
    EXPECT_EQ(sheets->sheets.at("Budget").live, editor);
}

TEST_F(SheetCommands, TheInitialSheetOpenedLeavesATextLongerThanTheLimitUncalculated) {
    // The limit counts UTF-16 code units, as the page measures: "€" is one, "𝄞" two.
    struct Case {
        std::uint64_t limit;
        bool calculated;
    };
    // The text as the editor holds it is 1 + 2 + 1 units and one line feed, 5 in all. A limit of 5
    // still calculates, as only a longer text is left out. Counted with the file's CR LF it would
    // be 6, so the first case also shows that the breaks are converted before measuring.
    for (const Case c : {Case{5, true}, Case{4, false}}) {
        sheet("Long", "€𝄞1\r\n");
        auto json = opened_initial_sheet_json(shell, *state, c.limit, &thursday_5_march_2026);
        ASSERT_TRUE(json) << json.error();
        const auto reply = nlohmann::json::parse(*json);
        EXPECT_EQ(reply["text"], "€𝄞1\r\n");
        EXPECT_EQ(reply["results"].is_object(), c.calculated) << c.limit;
        EXPECT_EQ(reply["results"].is_null(), !c.calculated) << c.limit;
        EXPECT_EQ(state->open_sheets.lock()->sheets.at("Long").live.has_value(), c.calculated) << c.limit;
        // The first case leaves a live text behind. Without this the second would start with it,
        // and could neither show the file's own text nor find `live` unset.
        state->open_sheets.lock()->sheets.clear();
    }
}

TEST_F(SheetCommands, CurrentSheetIsReadAfreshAndNullWhenItsFileIsGone) {
    EXPECT_EQ(current_sheet(*state), std::nullopt);
    sheet("Budget", "rent\n");
    ASSERT_TRUE(open_sheet(*state, "Budget"));
    // The file changes behind the open buffer, so the 2 lines expected below can only come from
    // reading it again.
    sheet("Budget", "rent\nfood\n");
    const auto entry = current_sheet(*state);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "Budget");
    EXPECT_EQ(entry->lines, 2u);
    fs::remove(folder / "Budget.txt");
    EXPECT_EQ(current_sheet(*state), std::nullopt);
}

// ---- creating ----

TEST(DateHeader, EnglishNamesInEachFormat) {
    struct Case {
        Date date;
        DateFormat format;
        std::string expected;
    };
    // The long form leaves the day unpadded ("5 Mar"), while the numeric form pads day and month
    // ("05.03."). The year 987 is padded to four digits in both.
    const Case cases[] = {
        {{2026, 3, 5}, DateFormat::long_form, "# Thu, 5 Mar 2026\n"},
        {{2026, 3, 5}, DateFormat::numeric, "# 05.03.2026\n"},
        {{2026, 3, 5}, DateFormat::iso, "# 2026-03-05\n"},
        {{2023, 1, 1}, DateFormat::long_form, "# Sun, 1 Jan 2023\n"},
        {{2024, 12, 31}, DateFormat::long_form, "# Tue, 31 Dec 2024\n"},
        {{987, 7, 9}, DateFormat::long_form, "# Mon, 9 Jul 0987\n"},  // %Y has at least four digits
        {{987, 7, 9}, DateFormat::numeric, "# 09.07.0987\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(date_header(c.date, c.format), c.expected);
}

TEST_F(SheetCommands, CreateSheetWritesTheDateHeaderWhenAsked) {
    {
        // The scope releases the settings before `new_sheet` is called, which reads them itself.
        auto settings = state->settings.lock();
        settings->newSheetDateHeader = true;
        settings->dateFormat = DateFormat::long_form;
    }
    auto entry = new_sheet(shell, *state, &thursday_5_march_2026);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(read_file(folder / "Untitled.txt"), "# Thu, 5 Mar 2026\n");
    EXPECT_EQ(entry->lines, 1u);

    state->settings.lock()->newSheetDateHeader = false;
    entry = new_sheet(shell, *state, &thursday_5_march_2026);
    ASSERT_TRUE(entry) << entry.error();
    // "Untitled" is taken by the first sheet, so the search for a free name goes on to n = 2.
    EXPECT_EQ(entry->id, "Untitled 2");
    EXPECT_EQ(read_file(folder / "Untitled 2.txt"), "");
    EXPECT_EQ(entry->lines, 0u);

    const auto sheets = state->open_sheets.lock();
    EXPECT_EQ(sheets->sheets.at("Untitled").saved, "# Thu, 5 Mar 2026\n");
    EXPECT_EQ(sheets->sheets.at("Untitled 2").saved, "");
    EXPECT_EQ(sheets->current, std::nullopt);
}

TEST_F(SheetCommands, EachCreatedSheetIsSentInTheList) {
    ASSERT_TRUE(new_sheet(shell, *state));
    ASSERT_TRUE(new_sheet(shell, *state));
    ASSERT_EQ(lists_sent().size(), 2u);
    const auto ids = ids_in_last_list();
    // Compared as a set because the order depends on timing. If the times differ, "Untitled 2" is
    // newer and comes first; if both fall in the same millisecond, the names decide and "Untitled"
    // comes first.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"Untitled", "Untitled 2"}));
}

// ---- renaming and deleting ----

TEST_F(SheetCommands, RenameMovesTheBufferTheCurrentSheetAndTheLastSheet) {
    sheet("budget", "rent\n");
    ASSERT_TRUE(open_sheet(*state, "budget"));
    // The guard returned by `lock()` lives until the end of this statement, so the buffer is
    // locked for the whole call and free again before the rename.
    set_live_text(*state->open_sheets.lock(), "budget", "rent 900\n");

    // The trimmed name equals the sheet's own id once lower-cased, so the check for a name already
    // in use lets it through. Where the file system ignores case, the file passes through a hidden
    // name, as a direct rename would find the target present.
    auto entry = rename_sheet(shell, *state, "budget", "  Budget  ");  // letter case only, trimmed
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->id, "Budget");
    EXPECT_EQ(read_last_sheet(config), "Budget");
    {
        const auto sheets = state->open_sheets.lock();
        EXPECT_EQ(sheets->current, "Budget");
        EXPECT_EQ(sheets->sheets.count("budget"), 0u);
        // The unsaved text moves to the new key with the buffer; a rename must not cost the user
        // what was typed.
        EXPECT_EQ(sheets->sheets.at("Budget").live, "rent 900\n");
    }
    EXPECT_EQ(ids_in_last_list(), std::vector<std::string>{"Budget"});
}

TEST_F(SheetCommands, RenamingAnotherSheetLeavesStateJsonAlone) {
    sheet("Budget", "rent\n");
    sheet("Notes", "x\n");
    ASSERT_TRUE(open_sheet(*state, "Budget"));
    // Opening "Budget" has already written state.json, so this is the inode of a real file and not
    // the 0 of a failed stat.
    const ino_t before = inode_of(config / "state.json");
    ASSERT_TRUE(rename_sheet(shell, *state, "Notes", "Ideas"));
    EXPECT_EQ(inode_of(config / "state.json"), before);
    EXPECT_EQ(read_last_sheet(config), "Budget");
    EXPECT_EQ(current(), "Budget");
}

TEST_F(SheetCommands, AFailedRenameChangesNothingAndSendsNothing) {
    sheet("a", "1\n");
    sheet("b", "2\n");
    ASSERT_TRUE(open_sheet(*state, "a"));
    // "B" lower-cases to "b", which is the other sheet's name and not the sheet's own, so the
    // rename is refused before any file is touched. This holds even where the file system would
    // keep "B.txt" and "b.txt" apart. The message quotes the name as it was asked for.
    auto entry = rename_sheet(shell, *state, "a", "B");
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "There's already a sheet called \u201CB\u201D");
    EXPECT_EQ(current(), "a");
    EXPECT_EQ(read_last_sheet(config), "a");
    EXPECT_TRUE(lists_sent().empty());
}

TEST_F(SheetCommands, DeletingTheCurrentSheetLeavesNoneAndTheNextInitialSheetIsTheNewest) {
    sheet("Old", "1\n", 60);
    sheet("Budget", "rent\n", 0);
    ASSERT_TRUE(open_sheet(*state, "Budget"));
    const auto deleted = delete_sheet(shell, *state, "Budget");
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(fs::exists(folder / "Budget.txt"));
    // The trash keeps a file's own name only while that name is free there. No other test in this
    // group succeeds in deleting a "Budget", so the plain name can be expected.
    EXPECT_TRUE(fs::exists(trash_home.path / "Trash" / "files" / "Budget.txt"));
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(state->open_sheets.lock()->sheets.count("Budget"), 0u);
    EXPECT_EQ(read_last_sheet(config), "Budget");
    EXPECT_EQ(ids_in_last_list(), std::vector<std::string>{"Old"});

    // state.json still names "Budget", but a name that is not listed is passed over, which leaves
    // the newest sheet.
    auto next = initial_sheet_entry(shell, *state);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->id, "Old");
}

TEST_F(SheetCommands, DeletingAMissingSheetFailsAndSendsNothing) {
    const auto deleted = delete_sheet(shell, *state, "Nope");
    ASSERT_FALSE(deleted);
    // `trash_sheet` looks for a regular file before it calls GIO, so the message is the store's
    // own and not the trash's.
    EXPECT_EQ(deleted.error(), "There's no sheet called \u201CNope\u201D");
    EXPECT_TRUE(lists_sent().empty());
}

// ---- the sheet list event ----

TEST_F(SheetCommands, TheListIsSentExactlyWhenItChangedOrWhenForced) {
    sheet("a", "1\n", 60);
    refresh_sheet_list(shell, *state, false);  // the first is always sent
    EXPECT_EQ(lists_sent().size(), 1u);
    refresh_sheet_list(shell, *state, false);
    EXPECT_EQ(lists_sent().size(), 1u);
    refresh_sheet_list(shell, *state, true);
    ASSERT_EQ(lists_sent().size(), 2u);
    EXPECT_EQ(lists_sent()[1], lists_sent()[0]);

    sheet("a", "1\n2\n", 60);  // lines changed
    refresh_sheet_list(shell, *state, false);
    EXPECT_EQ(lists_sent().size(), 3u);
    sheet("a", "1\n2\n", 30);  // modified changed
    refresh_sheet_list(shell, *state, false);
    EXPECT_EQ(lists_sent().size(), 4u);
    sheet("b", "", 0);  // a new entry
    refresh_sheet_list(shell, *state, false);
    ASSERT_EQ(lists_sent().size(), 5u);
    // "b" is new and "a" is 30 seconds old, so time comes before name in the order; by name alone
    // "a" would be first.
    EXPECT_EQ(ids_in_last_list(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(SheetCommands, AFailedListingSendsNothingAndKeepsTheLastList) {
    sheet("a", "1\n", 60);
    refresh_sheet_list(shell, *state, false);
    ASSERT_EQ(lists_sent().size(), 1u);

    // Moving the whole folder keeps the modification times of the files in it, so the list is the
    // same again once the folder is back.
    fs::rename(folder, root / "away");
    write_file(folder, "a file in the folder's place");
    ::testing::internal::CaptureStderr();
    // Forced on purpose: even then a failed listing sends no list, and the error goes to stderr.
    refresh_sheet_list(shell, *state, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pellan: Couldn't read the sheets folder " + folder.string() +
                                                            ": Not a directory (os error 20)\n");
    EXPECT_EQ(lists_sent().size(), 1u);

    // The next listing is compared with the list sent before the failure.
    fs::remove(folder);
    // The plain file has to be gone by now, because a folder cannot be renamed over a file.
    fs::rename(root / "away", folder);
    refresh_sheet_list(shell, *state, false);
    EXPECT_EQ(lists_sent().size(), 1u);
}

// ---- opening and saving ----

TEST_F(SheetCommands, OpenSheetFailures) {
    // In UTF-8 the byte E9 starts a sequence of three bytes, and a line feed cannot continue it,
    // so the text is invalid.
    write_file(folder / "Latin1.txt", "caf\xE9\n");
    fs::create_directories(folder / "Dir.txt");
    struct Case {
        std::string id;
        std::string expected;
    };
    // A folder named like a sheet is not a regular file and reads as a missing sheet. "a/b" is
    // refused as an id before any path is made from it, so it cannot reach into a subfolder.
    const Case cases[] = {
        {"Nope", "There's no sheet called \u201CNope\u201D"},
        {"Dir", "There's no sheet called \u201CDir\u201D"},
        {"a/b", "Couldn't read \u201Ca/b\u201D: \u201Ca/b\u201D isn't a valid sheet id"},
        {"Latin1", "Couldn't read \u201CLatin1\u201D: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto text = open_sheet(*state, c.id);
        ASSERT_FALSE(text) << c.id;
        EXPECT_EQ(text.error(), c.expected);
    }
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_TRUE(state->open_sheets.lock()->sheets.empty());
    EXPECT_FALSE(fs::exists(config / "state.json"));
}

TEST_F(SheetCommands, OpenSheetGivesBackUnsavedTextWhileTheFileIsUnchanged) {
    sheet("Budget", "rent\n");
    ASSERT_EQ(open_sheet(*state, "Budget").value(), "rent\n");
    set_live_text(*state->open_sheets.lock(), "Budget", "rent 900\n");

    // The file still holds the saved "rent\n", so the unsaved text is written to it and returned.
    // Afterwards that text is the saved one and `live` is empty, so the next open has nothing to
    // write back.
    ASSERT_EQ(open_sheet(*state, "Budget").value(), "rent 900\n");
    EXPECT_EQ(read_file(folder / "Budget.txt"), "rent 900\n");
    EXPECT_EQ(state->open_sheets.lock()->sheets.at("Budget"), (OpenSheet{"rent 900\n", std::nullopt}));

    // A second open reads the file and writes nothing.
    const ino_t before = inode_of(folder / "Budget.txt");
    ASSERT_EQ(open_sheet(*state, "Budget").value(), "rent 900\n");
    EXPECT_EQ(inode_of(folder / "Budget.txt"), before);
}

TEST_F(SheetCommands, OpenSheetTakesTheFileWhenItChangedOutside) {
    sheet("Budget", "rent\n");
    ASSERT_TRUE(open_sheet(*state, "Budget"));
    set_live_text(*state->open_sheets.lock(), "Budget", "rent 900\n");
    // The file now differs from the saved "rent\n", so writing back the unsaved text would
    // overwrite someone else's change. The file wins and the live text is dropped.
    sheet("Budget", "from elsewhere\n");
    ASSERT_EQ(open_sheet(*state, "Budget").value(), "from elsewhere\n");
    EXPECT_EQ(state->open_sheets.lock()->sheets.at("Budget"), (OpenSheet{"from elsewhere\n", std::nullopt}));
}

TEST_F(SheetCommands, OpenSheetMakesItCurrentAndRemembersItOnce) {
    sheet("Budget", "rent\n");
    ASSERT_TRUE(open_sheet(*state, "Budget"));
    EXPECT_EQ(current(), "Budget");
    EXPECT_EQ(read_last_sheet(config), "Budget");
    const ino_t before = inode_of(config / "state.json");
    // state.json already names this sheet, so the second open leaves the file alone.
    ASSERT_TRUE(open_sheet(*state, "Budget"));
    EXPECT_EQ(inode_of(config / "state.json"), before);
}

TEST_F(SheetCommands, SaveSheetWritesAnOpenSheetOnly) {
    sheet("Budget", "rent\n");
    // The file exists, but no buffer is open under this id. Refusing the save keeps a late one
    // from writing to a sheet that was renamed or deleted.
    auto saved = save_sheet(shell, *state, "Budget", "rent 900\n");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "\u201C" "Budget\u201D isn't open: it was renamed or deleted, or is in another sheets folder");
    EXPECT_EQ(read_file(folder / "Budget.txt"), "rent\n");

    ASSERT_TRUE(open_sheet(*state, "Budget"));
    saved = save_sheet(shell, *state, "Budget", "rent 900\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(folder / "Budget.txt"), "rent 900\n");
    EXPECT_EQ(state->open_sheets.lock()->sheets.at("Budget").saved, "rent 900\n");
}

// Typed into after its file went, with its name taken meanwhile: the text goes to a free
// name, the current sheet and state.json follow, and the list shows it at once.
TEST_F(SheetCommands, SaveSheetOfAGoneSheetSavesItUnderAFreeName) {
    sheet("Budget", "rent\n");
    ASSERT_TRUE(open_sheet(*state, "Budget"));
    fs::remove(folder / "Budget.txt");
    // Names are compared lower-cased, so "budget" takes the name "Budget" even where the file
    // system tells them apart. The next candidate is "Budget 2", and the other file is left as it
    // is.
    sheet("budget", "another\n");
    auto saved = save_sheet(shell, *state, "Budget", "rent 900\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->saved_as, "Budget 2");
    EXPECT_EQ(read_file(folder / "Budget 2.txt"), "rent 900\n");
    EXPECT_EQ(read_file(folder / "budget.txt"), "another\n");
    EXPECT_EQ(current(), "Budget 2");
    EXPECT_EQ(read_last_sheet(config), "Budget 2");
    // Both files were written moments apart, so their order may vary; only the presence of the new
    // sheet is checked.
    const auto ids = ids_in_last_list();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "Budget 2"), ids.end());
}

// ---- revealing the folder ----

TEST_F(SheetCommands, RevealCreatesAMissingFolderAndShowsIt) {
    const auto revealed = reveal_sheets_folder(shell, *state);
    ASSERT_TRUE(revealed) << revealed.error();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(shell.revealed, std::vector<fs::path>{folder});
}

TEST_F(SheetCommands, RevealFailures) {
    // The fake fails a call whose key is found here, and the command puts its own wording before
    // the given text.
    shell.failures["reveal " + folder.string()] = "no file manager";
    auto revealed = reveal_sheets_folder(shell, *state);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error(), "Couldn't show the sheets folder: no file manager");

    // The first call created the folder before the file manager failed. It is empty, so a plain
    // remove is enough to make room for the file.
    fs::remove(folder);
    write_file(folder, "a file in the folder's place");
    revealed = reveal_sheets_folder(shell, *state);
    ASSERT_FALSE(revealed);
    // `rfind` with position 0 matches only at the start, so this checks the prefix and leaves the
    // system's error text open. The injected failure is still set, so this message also shows that
    // the folder is dealt with before the shell is asked.
    EXPECT_EQ(revealed.error().rfind("Couldn't read the sheets folder " + folder.string() + ": ", 0), 0u)
        << revealed.error();
    EXPECT_EQ(shell.revealed, std::vector<fs::path>{});
}

}  // namespace
}  // namespace pellan
