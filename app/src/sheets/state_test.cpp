/*
 * Checks how the program finds its directories, builds its AppState at the start, replaces
 * settings.json, renames the old default sheet and orders its locks. Most of the loading and
 * saving tests set up an Xdg fixture, put files into it, run load or save_settings_file, and
 * compare the settings, the directory listing and the exact text on standard error. Cases that
 * depend on permission bits run in a forked child that has given up root, because root would pass
 * those bits. The lock tests ask may_nest directly and then provoke real violations in death
 * tests, as a violation ends the process.
 */
#include "app/src/sheets/state.h"

#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/src/common/test_support.h"
#include "app/src/sheets/state_file.h"

namespace pellan {
namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// ---- directories ----

TEST(AppPaths, XdgDirectoriesNamedAfterTheIdentifier) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    const AppPaths paths = app_paths();
    ASSERT_TRUE(paths.config_dir);
    ASSERT_TRUE(paths.data_dir);
    EXPECT_EQ(*paths.config_dir, dir / "cfg" / "app.pellan.pellan");
    EXPECT_EQ(*paths.data_dir, dir / "data" / "app.pellan.pellan");
}

TEST(AppPaths, EmptyOrRelativeValuesAreIgnored) {
    // A fixed HOME makes the fallback predictable: a refused XDG value must lead to .config and
    // .local/share below it. "~/.config" is in the list because the tilde is expanded by a shell
    // only, which leaves the value a relative path.
    ScopedEnv home("HOME", std::string("/home/someone"));
    for (const char* value : {"", "relative/dir", "./x", "~/.config"}) {
        ScopedEnv config("XDG_CONFIG_HOME", std::string(value));
        ScopedEnv data("XDG_DATA_HOME", std::string(value));
        const AppPaths paths = app_paths();
        EXPECT_EQ(*paths.config_dir, std::filesystem::path("/home/someone/.config/app.pellan.pellan")) << value;
        EXPECT_EQ(*paths.data_dir, std::filesystem::path("/home/someone/.local/share/app.pellan.pellan")) << value;
    }
    // From here on the variables are absent, not just empty, and the fallback must be the same.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(*app_paths().config_dir, std::filesystem::path("/home/someone/.config/app.pellan.pellan"));
}

TEST(AppPaths, TheEnvironmentIsReadEachTime) {
    ScopedEnv first("XDG_CONFIG_HOME", std::string("/one"));
    EXPECT_EQ(*app_paths().config_dir, std::filesystem::path("/one/app.pellan.pellan"));
    // The second value is set while the first ScopedEnv is still alive. A result cached at the
    // first call would still say /one here.
    ScopedEnv second("XDG_CONFIG_HOME", std::string("/two"));
    EXPECT_EQ(*app_paths().config_dir, std::filesystem::path("/two/app.pellan.pellan"));
}

TEST(AppPaths, WithoutHomeTheUserDatabaseIsAsked) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const AppPaths paths = app_paths();
    // Either the password database knows this user's home, or the failure is a text.
    if (paths.config_dir) {
        // The home that the database gives depends on the machine, so only the form of the path
        // can be checked.
        EXPECT_TRUE(paths.config_dir->is_absolute());
        EXPECT_EQ(paths.config_dir->filename(), "app.pellan.pellan");
    } else {
        EXPECT_FALSE(paths.config_dir.error().empty());
    }
}

// ---- load_app_state ----

// Temporary XDG folders for one test.
struct Xdg {
    // The order of the members matters: config and data are initialised from dir, so dir has to be
    // declared before them. They are destroyed in reverse order, which means the folder outlives
    // the variables that point into it.
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    std::filesystem::path config_dir() const { return dir / "config" / "app.pellan.pellan"; }
    std::filesystem::path settings_path() const { return config_dir() / "settings.json"; }
    std::filesystem::path default_folder() const { return dir / "data" / "app.pellan.pellan" / "sheets"; }
    // The defaults contain the sheets folder, which lies in the temporary folder, so the expected
    // settings differ for each fixture and cannot be a constant.
    Settings defaults() const { return default_settings(default_folder()); }
};

// Captures standard error around the load alone and overwrites err with it, so a second call does
// not see the lines of the first. A failed load is recorded without ending the test and gives
// null, which is why callers follow it with ASSERT_TRUE(state).
std::unique_ptr<AppState> load(std::string& err) {
    testing::internal::CaptureStderr();
    auto state = load_app_state(app_paths());
    // The capture has to end before the check below, or the text of a failed check could land in
    // err.
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state) << (state ? "" : state.error());
    return state ? std::move(*state) : nullptr;
}

// Returns 0 after a recorded failure if stat fails, because ASSERT_EQ is not possible in a
// function with a result.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

TEST(LoadAppState, AFirstStartWritesTheDefaultsAndMigratesTheSheet) {
    Xdg xdg;
    // The old sheet is there but settings.json is not, and the missing settings file is what makes
    // this a first run.
    write_file(xdg.default_folder() / "default.txt", "1 + 1\n");
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(state->first_run);
    EXPECT_EQ(state->config_dir, xdg.config_dir());
    EXPECT_EQ(settings_snapshot(*state), xdg.defaults());
    EXPECT_EQ(sheets_folder(*state), xdg.default_folder());
    EXPECT_TRUE(sheets_folder(*state).is_absolute());
    EXPECT_EQ(read_file(xdg.settings_path()), settings_to_pretty_json(xdg.defaults()));
    // The listing shows that the write left no temporary file and that the load made no
    // state.json.
    EXPECT_EQ(names_in(xdg.config_dir()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(names_in(xdg.default_folder()), std::vector<std::string>{"Scratch.txt"});
    EXPECT_EQ(read_file(xdg.default_folder() / "Scratch.txt"), "1 + 1\n");

    // The second start reads the file: no longer a first run.
    auto again = load(err);
    ASSERT_TRUE(again);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(again->first_run);
    EXPECT_EQ(settings_snapshot(*again), xdg.defaults());
}

TEST(LoadAppState, WithBothSheetsNothingMoves) {
    Xdg xdg;
    // The two contents differ, so a rename over Scratch.txt would show as "old" in the wrong file.
    write_file(xdg.default_folder() / "default.txt", "old");
    write_file(xdg.default_folder() / "Scratch.txt", "new");
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->first_run);
    EXPECT_EQ(read_file(xdg.default_folder() / "default.txt"), "old");
    EXPECT_EQ(read_file(xdg.default_folder() / "Scratch.txt"), "new");
}

TEST(LoadAppState, TheMigrationRunsOnlyOnTheFirstRun) {
    Xdg xdg;
    // An empty object is enough to count as a settings file. The start is then no first run, and
    // default.txt keeps its name although no Scratch.txt exists.
    write_file(xdg.settings_path(), "{}");
    write_file(xdg.default_folder() / "default.txt", "old");
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->first_run);
    EXPECT_EQ(names_in(xdg.default_folder()), std::vector<std::string>{"default.txt"});
}

TEST(LoadAppState, ABrokenSettingsFileYieldsTheDefaultsAndIsLeftUntouched) {
    Xdg xdg;
    const std::string broken = "{\"theme\": \"dark\",";
    write_file(xdg.settings_path(), broken);
    // Content alone would not reveal a rewrite with the same bytes. The inode changes if the file
    // is replaced, and the time changes if it is written in place, so both are noted before the
    // load.
    const ino_t inode = inode_of(xdg.settings_path());
    const auto mtime = std::filesystem::last_write_time(xdg.settings_path());
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->first_run);
    EXPECT_EQ(settings_snapshot(*state), xdg.defaults());
    // Only the start of the line is compared, since the rest is the parser's own wording. The
    // count of line feeds and the last character then show that it is exactly one line.
    EXPECT_TRUE(err.starts_with("pellan: ignoring " + xdg.settings_path().string() + ": ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_EQ(read_file(xdg.settings_path()), broken);
    EXPECT_EQ(inode_of(xdg.settings_path()), inode);
    EXPECT_EQ(std::filesystem::last_write_time(xdg.settings_path()), mtime);
    EXPECT_EQ(names_in(xdg.config_dir()), std::vector<std::string>{"settings.json"});
}

TEST(LoadAppState, JsonThatIsNoObjectYieldsTheDefaultsSilently) {
    // These texts are all valid JSON, so there is nothing to report, unlike the cut-off object in
    // the test before. The array is silent only here: when settings are saved over one, the old
    // file is kept as damaged.
    for (const char* text : {"[1,2]", "5", "\"x\"", "null", "{}"}) {
        Xdg xdg;
        write_file(xdg.settings_path(), text);
        std::string err;
        auto state = load(err);
        ASSERT_TRUE(state);
        EXPECT_EQ(err, "") << text;
        EXPECT_FALSE(state->first_run);
        EXPECT_EQ(settings_snapshot(*state), xdg.defaults()) << text;
        EXPECT_EQ(read_file(xdg.settings_path()), text);
    }
}

TEST(LoadAppState, SettingsAreReadLeniently) {
    Xdg xdg;
    const std::string text = R"({"fontSize":17,"decimals":3,"theme":"dark","bogus":[],"sheetsFolder":"/srv/sheets"})";
    write_file(xdg.settings_path(), text);
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_EQ(err, "");
    // The expected value starts from the defaults and takes over just two fields. The file's
    // fontSize 17 and decimals 3 must therefore leave the defaults in place, without a message and
    // without spoiling the theme and folder beside them.
    Settings expected = xdg.defaults();
    expected.theme = Theme::dark;
    expected.sheetsFolder = "/srv/sheets";
    EXPECT_EQ(settings_snapshot(*state), expected);
    EXPECT_EQ(sheets_folder(*state), std::filesystem::path("/srv/sheets"));
    EXPECT_EQ(read_file(xdg.settings_path()), text);
}

TEST(LoadAppState, ASettingsFileThatIsNotUtf8IsAReadFailure) {
    Xdg xdg;
    // The braces and quotes are well formed and only the byte inside the string is wrong. The file
    // still fails as a whole, and the message is "could not read" where malformed JSON gives
    // "ignoring".
    write_file(xdg.settings_path(), "{\"globals\":\"\xFF\"}");
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->first_run);
    EXPECT_EQ(settings_snapshot(*state), xdg.defaults());
    EXPECT_EQ(err, "pellan: could not read " + xdg.settings_path().string() + ": stream did not contain valid UTF-8\n");
}

// ---- damaged settings files ----

std::string nested_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What a sync conflict, a half-written copy or a stray tool can leave as settings.json.
enum class Damage { none, nested, not_json, not_utf8, fifo, device, folder, array };

// Puts settings.json into the wanted state, which may be something other than a regular file. The
// text argument counts for Damage::none alone; the other kinds bring their own content.
void place_settings(const Xdg& xdg, Damage damage, const std::string& text = "") {
    const auto path = xdg.settings_path();
    switch (damage) {
        case Damage::none: write_file(path, text); break;
        case Damage::nested:
            // The theme stands after the deep value, so a load that yields dark has got past the
            // nesting and kept the rest.
            write_file(path, "{\"globals\": " + nested_array(100'000) + ", \"theme\": \"dark\"}");
            break;
        case Damage::not_json: write_file(path, "{\"theme\": \"dark\","); break;
        case Damage::not_utf8: write_file(path, "{\"theme\": \"dark\", \"globals\": \"\xFF\"}"); break;
        case Damage::fifo: testing_support::make_fifo(path); break;
        case Damage::device:
            // create_symlink does not make missing parent directories, so they have to exist
            // first.
            std::filesystem::create_directories(path.parent_path());
            std::filesystem::create_symlink("/dev/null", path);
            break;
        // The child folder makes settings.json a directory that is not empty, which a plain remove
        // could not clear out of the way.
        case Damage::folder: std::filesystem::create_directories(path / "inside"); break;
        case Damage::array: write_file(path, "[\"dark\"]"); break;
    }
}

// Loads without ever blocking on a FIFO settings.json; a blocked load fails the test.
std::unique_ptr<AppState> load_unblocked(const Xdg& xdg, std::string& err) {
    // The state and the captured text leave the lambda by reference. If the load fails, state
    // stays null and the caller's ASSERT_TRUE stops the case.
    std::unique_ptr<AppState> state;
    EXPECT_TRUE(testing_support::returns_without_blocking(xdg.settings_path(), [&] { state = load(err); }));
    return state;
}

TEST(LoadAppState, DamagedSettingsFilesNeverStopTheStart) {
    // For each kind of damage the table holds the one line expected on standard error, with {path}
    // standing for the settings path, which is known only once the fixture of that round exists.
    struct Case {
        const char* name;
        Damage damage;
        bool dark;  // what could be read still loads
        std::string line;
    };
    const std::string not_regular = ": not a regular file\n";
    const Case cases[] = {
        {"globals nested 100,000 deep", Damage::nested, true,
         "pellan: ignoring globals in {path}: it nests deeper than 256 levels\n"},
        {"a FIFO", Damage::fifo, false, "pellan: could not read {path}" + not_regular},
        {"a link to a device", Damage::device, false, "pellan: could not read {path}" + not_regular},
        {"a folder", Damage::folder, false, "pellan: could not read {path}" + not_regular},
    };
    for (const auto& c : cases) {
        Xdg xdg;
        place_settings(xdg, c.damage);
        std::string err;
        // A plain load would do for the regular files, but opening a FIFO for reading waits until
        // somebody opens it for writing.
        auto state = load_unblocked(xdg, err);
        ASSERT_TRUE(state) << c.name;
        EXPECT_FALSE(state->first_run) << c.name;
        Settings expected = xdg.defaults();
        if (c.dark) expected.theme = Theme::dark;
        EXPECT_EQ(settings_snapshot(*state), expected) << c.name;
        std::string line = c.line;
        // 6 is the length of "{path}". For the FIFO the line becomes "pellan: could not read ",
        // then the full path, then ": not a regular file". The comparison is with the whole
        // output, so a second line would fail too.
        line.replace(line.find("{path}"), 6, xdg.settings_path().string());
        EXPECT_EQ(err, line) << c.name;
    }
}

TEST(LoadAppState, AByteOrderMarkIsTakenAndKeptOnTheNextSave) {
    Xdg xdg;
    write_file(xdg.settings_path(), "\xEF\xBB\xBF{\n  \"fontSize\": 18\n}");
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_EQ(err, "");
    EXPECT_EQ(settings_snapshot(*state).fontSize, 18);

    Settings changed = settings_snapshot(*state);
    changed.theme = Theme::dark;
    // The arguments carry the path and the settings but no word of the byte-order mark. It has to
    // be found in the file that is about to be replaced.
    ASSERT_TRUE(save_settings_file(xdg.settings_path(), changed));
    EXPECT_EQ(read_file(xdg.settings_path()), "\xEF\xBB\xBF" + settings_to_pretty_json(changed));
    EXPECT_EQ(names_in(xdg.config_dir()), std::vector<std::string>{"settings.json"});
}

// The kept copies of settings.json beside it.
std::vector<std::string> kept_copies(const Xdg& xdg) {
    std::vector<std::string> kept;
    for (const auto& name : names_in(xdg.config_dir()))
        if (name.starts_with("settings.json.damaged-")) kept.push_back(name);
    return kept;
}

TEST(SaveSettingsFile, ADamagedFileIsKeptBesideBeforeItIsReplaced) {
    struct Case {
        const char* name;
        Damage damage;
        // The type the kept entry must have. It shows that the entry itself was moved aside: a
        // FIFO stays a FIFO and a link stays a link, where a copy of the content would be a
        // regular file.
        std::filesystem::file_type kept_type;
    };
    const Case cases[] = {
        {"nested", Damage::nested, std::filesystem::file_type::regular},
        {"not JSON", Damage::not_json, std::filesystem::file_type::regular},
        {"not UTF-8", Damage::not_utf8, std::filesystem::file_type::regular},
        {"a FIFO", Damage::fifo, std::filesystem::file_type::fifo},
        {"a link to a device", Damage::device, std::filesystem::file_type::symlink},
        {"a folder", Damage::folder, std::filesystem::file_type::directory},
        {"an array", Damage::array, std::filesystem::file_type::regular},
    };
    for (const auto& c : cases) {
        Xdg xdg;
        place_settings(xdg, c.damage);
        // Read before the save, because afterwards the path holds the new settings. The other
        // kinds are left out, since reading a FIFO would block and a folder has no text.
        const std::string before =
            c.kept_type == std::filesystem::file_type::regular ? read_file(xdg.settings_path()) : "";
        std::string err;
        auto state = load_unblocked(xdg, err);
        ASSERT_TRUE(state) << c.name;
        Settings changed = settings_snapshot(*state);
        changed.fontSize = 16;

        // A new capture starts after the load, so err holds what the save wrote and not the
        // complaint of the load.
        testing::internal::CaptureStderr();
        const auto saved = save_settings_file(xdg.settings_path(), changed);
        err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(saved) << c.name << ": " << saved.error();
        EXPECT_EQ(read_file(xdg.settings_path()), settings_to_pretty_json(changed)) << c.name;
        const auto kept = kept_copies(xdg);
        ASSERT_EQ(kept.size(), 1u) << c.name;
        const auto kept_path = xdg.config_dir() / kept[0];
        // symlink_status looks at the link itself. With status, the link to /dev/null would be
        // reported as a character device.
        EXPECT_EQ(std::filesystem::symlink_status(kept_path).type(), c.kept_type) << c.name;
        if (c.kept_type == std::filesystem::file_type::regular) {
            EXPECT_EQ(read_file(kept_path), before) << c.name;
        }
        EXPECT_EQ(err, "pellan: kept the damaged " + xdg.settings_path().string() + " as " + kept_path.string() + "\n")
            << c.name;

        // Only the first save after such a start keeps anything.
        changed.fontSize = 15;
        ASSERT_TRUE(save_settings_file(xdg.settings_path(), changed)) << c.name;
        // The first save left a readable file, so the second one has nothing to keep and the count
        // stays at 1.
        EXPECT_EQ(kept_copies(xdg).size(), 1u) << c.name;
    }
}

TEST(SaveSettingsFile, AnIntactFileIsReplacedWithoutACopy) {
    // Values that the loader passes over, such as fontSize 17 or the unknown key, do not make a
    // file damaged. What counts is that it can be read as an object, with or without a mark.
    for (const char* text : {"{}", R"({"fontSize": 17, "bogus": [[1]]})", "\xEF\xBB\xBF{}"}) {
        Xdg xdg;
        write_file(xdg.settings_path(), text);
        ASSERT_TRUE(save_settings_file(xdg.settings_path(), xdg.defaults())) << text;
        EXPECT_EQ(names_in(xdg.config_dir()), std::vector<std::string>{"settings.json"}) << text;
    }
}

TEST(SaveSettingsFile, OnlyTheThreeNewestDamagedCopiesStay) {
    Xdg xdg;
    const std::vector<std::string> older = {
        "settings.json.damaged-2020-01-01T00-00-00", "settings.json.damaged-2020-01-02T00-00-00",
        "settings.json.damaged-2020-01-02T00-00-00-2", "settings.json.damaged-2020-01-02T00-00-00-10",
    };
    for (const auto& name : older) write_file(xdg.config_dir() / name, name);
    // This folder bears the oldest date and would be the first to go if folders were pruned.
    // Neither it nor the "notes" file below takes one of the three places.
    std::filesystem::create_directories(xdg.config_dir() / "settings.json.damaged-2019-01-01T00-00-00");
    write_file(xdg.config_dir() / "settings.json.damaged-notes", "not a kept copy");
    place_settings(xdg, Damage::not_json);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(save_settings_file(xdg.settings_path(), xdg.defaults()));
    (void)testing::internal::GetCapturedStderr();
    const auto kept = kept_copies(xdg);
    // The folder is never removed; of the files the new copy and the two newest stay.
    ASSERT_EQ(kept.size(), 5u);
    // The save makes a fifth dated file, and of the five the one of 2020-01-01 and the unnumbered
    // one of 2020-01-02 go. That leaves three, and with the folder and the notes five names. The
    // list is in text order, not by age: "-10" comes before "-2" because 1 sorts before 2, and
    // "notes" comes last because letters sort after digits.
    EXPECT_EQ(kept[0], "settings.json.damaged-2019-01-01T00-00-00");
    EXPECT_EQ(kept[1], "settings.json.damaged-2020-01-02T00-00-00-10");
    EXPECT_EQ(kept[2], "settings.json.damaged-2020-01-02T00-00-00-2");
    // The name of the new copy depends on the clock, so it is only compared as text with a date
    // later than those of the older files.
    EXPECT_GT(kept[3], "settings.json.damaged-2020-01-03") << "the new copy";
    EXPECT_EQ(kept[4], "settings.json.damaged-notes");
}

// Runs `check` in this (forked) process without the power to write where the permissions
// forbid it: as root, the process first becomes the user nobody. Ends the process with 0
// when `check` returns true.
template <class Check>
[[noreturn]] void exit_unprivileged(Check check) {
    // The group is changed first, because a process that is no longer root may not change it.
    // setresuid sets the real, effective and saved ids together, so there is no way back to root.
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
        std::fputs("could not become nobody\n", stderr);
        std::_Exit(2);
    }
    // std::_Exit runs no destructors and no exit handlers, so the child does not clean up objects
    // that belong to the parent, such as its TempDir. Status 1 means a failed check and 2 that the
    // ids could not be changed.
    std::_Exit(check() ? 0 : 1);
}

// Usable only in a function or lambda that returns bool. The child's result reaches the parent as
// an exit status, so the failed condition is written to standard error, which the death test shows
// when it does not match.
#define CHECK_OR_FAIL(condition)                                \
    do {                                                        \
        if (!(condition)) {                                     \
            std::fputs("failed: " #condition "\n", stderr);     \
            return false;                                       \
        }                                                       \
    } while (false)

TEST(LoadAppStateDeathTest, AnUnwritableConfigDirectoryStillCompletesTheFirstRun) {
    // The fast style forks at EXPECT_EXIT, so the child works on the very folder whose path is in
    // expected_line. The threadsafe style would run the test again from the top, with a TempDir of
    // its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    Xdg xdg;
    std::filesystem::create_directories(xdg.config_dir());
    // The user nobody must be able to pass through the temporary folder. Mode 0555 on the config
    // directory then lets it enter and list, but not create a file.
    std::filesystem::permissions(xdg.dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(xdg.config_dir(), std::filesystem::perms(0555));
    const std::string expected_line = "pellan: could not save " + xdg.settings_path().string() + ": ";
    EXPECT_EXIT(exit_unprivileged([&] {
                    auto state = load_app_state(app_paths());
                    CHECK_OR_FAIL(state);
                    CHECK_OR_FAIL((*state)->first_run);
                    CHECK_OR_FAIL(settings_snapshot(**state) == xdg.defaults());
                    CHECK_OR_FAIL(!std::filesystem::exists(xdg.settings_path()));
                    CHECK_OR_FAIL(names_in(xdg.config_dir()).empty());  // no temporary file either
                    // No settings.json exists afterwards, so the next start is a first run again.
                    auto again = load_app_state(app_paths());
                    CHECK_OR_FAIL(again && (*again)->first_run);
                    return true;
                }),
                testing::ExitedWithCode(0),
                "^" + expected_line + "Permission denied \\(os error 13\\)\n" + expected_line);
    // Gives the write permission back, without which an ordinary user could not remove entries
    // from the directory.
    std::filesystem::permissions(xdg.config_dir(), std::filesystem::perms(0755));
}

TEST(LoadAppStateDeathTest, AFailedMigrationIsOneLineAndTheStartGoesOn) {
    GTEST_FLAG_SET(death_test_style, "fast");
    Xdg xdg;
    write_file(xdg.default_folder() / "default.txt", "x");
    std::filesystem::create_directories(xdg.dir / "config");
    for (const auto& dir : {xdg.dir.path(), xdg.dir / "data", xdg.dir / "data" / "app.pellan.pellan"})
        std::filesystem::permissions(dir, std::filesystem::perms(0755));
    // The child has to create the app's own folder here as nobody. With that allowed, saving the
    // settings succeeds and the migration is the only step that fails.
    std::filesystem::permissions(xdg.dir / "config", std::filesystem::perms(0777));
    // Renaming a file needs write permission on its directory, not on the file, so this mode stops
    // default.txt from becoming Scratch.txt.
    std::filesystem::permissions(xdg.default_folder(), std::filesystem::perms(0555));
    EXPECT_EXIT(exit_unprivileged([&] {
                    auto state = load_app_state(app_paths());
                    CHECK_OR_FAIL(state);
                    CHECK_OR_FAIL((*state)->first_run);
                    CHECK_OR_FAIL(read_file(xdg.settings_path()) == settings_to_pretty_json(xdg.defaults()));
                    CHECK_OR_FAIL(names_in(xdg.default_folder()) == std::vector<std::string>{"default.txt"});
                    return true;
                }),
                testing::ExitedWithCode(0),
                "^pellan: could not migrate the M6 sheet: Permission denied \\(os error 13\\)\n$");
    std::filesystem::permissions(xdg.default_folder(), std::filesystem::perms(0755));
}

TEST(LoadAppState, DirectoryFailuresAreTheOnlyFailures) {
    // Each case gives one directory as an error and the other as a valid path, so the message must
    // name the one that is missing and end with the error text passed in.
    const AppPaths no_config{unexpected("no home"), std::filesystem::path("/data")};
    auto a = load_app_state(no_config);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "could not find the app config directory: no home");
    const AppPaths no_data{std::filesystem::path("/config"), unexpected("no home")};
    auto b = load_app_state(no_data);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "could not find the app data directory: no home");
}

TEST(LoadAppState, TheInitialValuesOfEveryField) {
    Xdg xdg;
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    {
        // The block releases open_sheets before the next line takes last_sheet_list, a nesting
        // that the lock order forbids. Below, the guards without a name last only until the end of
        // their own statement.
        auto sheets = state->open_sheets.lock();
        EXPECT_EQ(sheets->current, std::nullopt);
        EXPECT_TRUE(sheets->sheets.empty());
        EXPECT_FALSE(sheets->closed);
    }
    EXPECT_EQ(*state->last_sheet_list.lock(), std::nullopt);
    EXPECT_EQ(*state->folder_watcher.lock(), nullptr);
    {
        auto shortcuts = state->shortcut_state.lock();
        EXPECT_TRUE(shortcuts->registered.empty());
        EXPECT_FALSE(shortcuts->show_shortcut);
        EXPECT_FALSE(shortcuts->quick_shortcut);
        EXPECT_FALSE(shortcuts->suspended);
    }
    EXPECT_EQ(*state->updates.status.lock(), UpdateStatus{});
    EXPECT_EQ(state->updates.status.lock()->state, UpdateState::idle);
    EXPECT_EQ(*state->updates.downloaded.lock(), nullptr);
    EXPECT_EQ(*state->updates.last_check.lock(), std::nullopt);
    EXPECT_EQ(*state->updates.check_task.lock(), nullptr);
    EXPECT_FALSE(state->updates.installing.load());
    EXPECT_FALSE(state->folder_dialog_open.load());
}

TEST(MigrateDefaultSheet, Cases) {
    TempDir dir;
    // False means that nothing was moved and is a success. The result is dereferenced without a
    // check because no failure is expected in these cases.
    EXPECT_EQ(*migrate_default_sheet(dir.path()), false);  // nothing there
    EXPECT_EQ(*migrate_default_sheet(dir / "missing"), false);
    std::filesystem::create_directory(dir / "default.txt");  // a folder is no regular file
    EXPECT_EQ(*migrate_default_sheet(dir.path()), false);
    std::filesystem::remove(dir / "default.txt");

    write_file(dir / "target.txt", "via link");
    std::filesystem::create_symlink(dir / "target.txt", dir / "default.txt");  // links followed
    std::filesystem::create_symlink(dir / "gone.txt", dir / "Scratch.txt");    // a dangling link cannot be looked up
    EXPECT_EQ(*migrate_default_sheet(dir.path()), true);
    // The text is reached through Scratch.txt, so the dangling link that had this name has given
    // way to the moved entry.
    EXPECT_EQ(read_file(dir / "Scratch.txt"), "via link");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "default.txt")));
}

TEST(UpdateState, Texts) {
    EXPECT_EQ(to_text(UpdateState::idle), "idle");
    // The text has hyphens where the enumerator has underscores, so it is not simply the
    // enumerator's name.
    EXPECT_EQ(to_text(UpdateState::up_to_date), "up-to-date");
    EXPECT_EQ(to_text(UpdateState::error), "error");
}

// ---- the lock order ----

TEST(LockOrder, TheAllowedNestings) {
    // The first argument is the lock already held, the second the one to be taken. The main chain
    // is settings_update, then open_sheets, then settings, and steps in it may be skipped.
    EXPECT_TRUE(may_nest(LockRank::settings_update, LockRank::open_sheets));
    EXPECT_TRUE(may_nest(LockRank::settings_update, LockRank::settings));
    EXPECT_TRUE(may_nest(LockRank::open_sheets, LockRank::settings));
    EXPECT_TRUE(may_nest(LockRank::settings_update, LockRank::shortcut_state));
    EXPECT_TRUE(may_nest(LockRank::update_status, LockRank::update_downloaded));
    EXPECT_TRUE(may_nest(LockRank::update_status, LockRank::update_last_check));
    // Refusal is not just the reverse of an allowed pair: open_sheets may not be held while taking
    // shortcut_state or last_sheet_list either. The last line shows that a lock may not be taken
    // twice by its holder.
    EXPECT_FALSE(may_nest(LockRank::settings, LockRank::open_sheets));
    EXPECT_FALSE(may_nest(LockRank::open_sheets, LockRank::settings_update));
    EXPECT_FALSE(may_nest(LockRank::open_sheets, LockRank::shortcut_state));
    EXPECT_FALSE(may_nest(LockRank::open_sheets, LockRank::last_sheet_list));
    EXPECT_FALSE(may_nest(LockRank::settings, LockRank::folder_watcher));
    EXPECT_FALSE(may_nest(LockRank::update_downloaded, LockRank::update_status));
    EXPECT_FALSE(may_nest(LockRank::update_status, LockRank::update_check_task));
    EXPECT_FALSE(may_nest(LockRank::settings, LockRank::settings));
}

TEST(LockOrder, NestingInOrderWorks) {
    AppState state("/config", default_settings("/data/sheets"), false);
    {
        std::lock_guard update(state.settings_update_lock);
        auto sheets = state.open_sheets.lock();
        sheets->current = "Budget";
        // sheets_folder takes the settings lock itself and must have released it on return, or the
        // lock of settings on the next line would be a second one.
        EXPECT_EQ(sheets_folder(state), std::filesystem::path("/data/sheets"));  // settings inside open_sheets
        auto settings = state.settings.lock();
        settings->theme = Theme::dark;
    }
    {
        std::lock_guard update(state.settings_update_lock);
        // The guard is a temporary and is gone at the semicolon, so the status lock below is
        // nested in settings_update alone.
        state.shortcut_state.lock()->suspended = true;
        auto status = state.updates.status.lock();
        auto downloaded = state.updates.downloaded.lock();
    }
    EXPECT_EQ(settings_snapshot(state).theme, Theme::dark);
    EXPECT_EQ(state.open_sheets.lock()->current, "Budget");
    // Locks are per thread: another thread may take what this one holds once it is free.
    auto settings = state.settings.lock();
    // This thread still holds settings while it waits in join. The other thread may therefore take
    // only a different lock; asking for settings there would leave both waiting forever.
    std::thread other([&] { EXPECT_TRUE(state.shortcut_state.lock()->suspended); });
    other.join();
}

TEST(LockOrderDeathTest, TakingALockOutOfOrderEndsTheProgram) {
    // This style starts the program anew and runs the test again up to the statement, which avoids
    // forking a process that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppState state("/config", default_settings("/data/sheets"), false);
    // The statement runs in a child process, so the locks it takes stay free in this one and state
    // can serve all four cases.
    EXPECT_DEATH(
        {
            auto settings = state.settings.lock();
            auto sheets = state.open_sheets.lock();
        },
        "pellan: lock order violated: taking the open_sheets lock while holding the settings lock");
    EXPECT_DEATH(
        {
            auto sheets = state.open_sheets.lock();
            std::lock_guard update(state.settings_update_lock);
        },
        "taking the settings-update lock while holding the open_sheets lock");
    EXPECT_DEATH(
        {
            auto sheets = state.open_sheets.lock();
            auto list = state.last_sheet_list.lock();
        },
        "taking the last_sheet_list lock while holding the open_sheets lock");
    // The order must be checked before the wait for the lock. Otherwise the second call would
    // block on its own thread's lock and never reach the message.
    EXPECT_DEATH(
        {
            auto a = state.settings.lock();
            auto b = state.settings.lock();
        },
        "taking the settings lock while holding the settings lock");
}

}  // namespace
}  // namespace pellan
