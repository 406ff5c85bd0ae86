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
    ScopedEnv home("HOME", std::string("/home/someone"));
    for (const char* value : {"", "relative/dir", "./x", "~/.config"}) {
        ScopedEnv config("XDG_CONFIG_HOME", std::string(value));
        ScopedEnv data("XDG_DATA_HOME", std::string(value));
        const AppPaths paths = app_paths();
        EXPECT_EQ(*paths.config_dir, std::filesystem::path("/home/someone/.config/app.pellan.pellan")) << value;
        EXPECT_EQ(*paths.data_dir, std::filesystem::path("/home/someone/.local/share/app.pellan.pellan")) << value;
    }
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(*app_paths().config_dir, std::filesystem::path("/home/someone/.config/app.pellan.pellan"));
}

TEST(AppPaths, TheEnvironmentIsReadEachTime) {
    ScopedEnv first("XDG_CONFIG_HOME", std::string("/one"));
    EXPECT_EQ(*app_paths().config_dir, std::filesystem::path("/one/app.pellan.pellan"));
    ScopedEnv second("XDG_CONFIG_HOME", std::string("/two"));
    EXPECT_EQ(*app_paths().config_dir, std::filesystem::path("/two/app.pellan.pellan"));
}

TEST(AppPaths, WithoutHomeTheUserDatabaseIsAsked) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const AppPaths paths = app_paths();
    // Either the password database knows this user's home, or the failure is a text.
    if (paths.config_dir) {
        EXPECT_TRUE(paths.config_dir->is_absolute());
        EXPECT_EQ(paths.config_dir->filename(), "app.pellan.pellan");
    } else {
        EXPECT_FALSE(paths.config_dir.error().empty());
    }
}

// ---- load_app_state ----

// Temporary XDG folders for one test.
struct Xdg {
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    std::filesystem::path config_dir() const { return dir / "config" / "app.pellan.pellan"; }
    std::filesystem::path settings_path() const { return config_dir() / "settings.json"; }
    std::filesystem::path default_folder() const { return dir / "data" / "app.pellan.pellan" / "sheets"; }
    Settings defaults() const { return default_settings(default_folder()); }
};

std::unique_ptr<AppState> load(std::string& err) {
    testing::internal::CaptureStderr();
    auto state = load_app_state(app_paths());
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state) << (state ? "" : state.error());
    return state ? std::move(*state) : nullptr;
}

ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

TEST(LoadAppState, AFirstStartWritesTheDefaultsAndMigratesTheSheet) {
    Xdg xdg;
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
    const ino_t inode = inode_of(xdg.settings_path());
    const auto mtime = std::filesystem::last_write_time(xdg.settings_path());
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->first_run);
    EXPECT_EQ(settings_snapshot(*state), xdg.defaults());
    EXPECT_TRUE(err.starts_with("pellan: ignoring " + xdg.settings_path().string() + ": ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_EQ(read_file(xdg.settings_path()), broken);
    EXPECT_EQ(inode_of(xdg.settings_path()), inode);
    EXPECT_EQ(std::filesystem::last_write_time(xdg.settings_path()), mtime);
    EXPECT_EQ(names_in(xdg.config_dir()), std::vector<std::string>{"settings.json"});
}

TEST(LoadAppState, JsonThatIsNoObjectYieldsTheDefaultsSilently) {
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
    Settings expected = xdg.defaults();
    expected.theme = Theme::dark;
    expected.sheetsFolder = "/srv/sheets";
    EXPECT_EQ(settings_snapshot(*state), expected);
    EXPECT_EQ(sheets_folder(*state), std::filesystem::path("/srv/sheets"));
    EXPECT_EQ(read_file(xdg.settings_path()), text);
}

TEST(LoadAppState, ASettingsFileThatIsNotUtf8IsAReadFailure) {
    Xdg xdg;
    write_file(xdg.settings_path(), "{\"globals\":\"\xFF\"}");
    std::string err;
    auto state = load(err);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->first_run);
    EXPECT_EQ(settings_snapshot(*state), xdg.defaults());
    EXPECT_EQ(err, "pellan: could not read " + xdg.settings_path().string() + ": stream did not contain valid UTF-8\n");
}

// Runs `check` in this (forked) process without the power to write where the permissions
// forbid it: as root, the process first becomes the user nobody. Ends the process with 0
// when `check` returns true.
template <class Check>
[[noreturn]] void exit_unprivileged(Check check) {
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
        std::fputs("could not become nobody\n", stderr);
        std::_Exit(2);
    }
    std::_Exit(check() ? 0 : 1);
}

#define CHECK_OR_FAIL(condition)                                \
    do {                                                        \
        if (!(condition)) {                                     \
            std::fputs("failed: " #condition "\n", stderr);     \
            return false;                                       \
        }                                                       \
    } while (false)

TEST(LoadAppStateDeathTest, AnUnwritableConfigDirectoryStillCompletesTheFirstRun) {
    GTEST_FLAG_SET(death_test_style, "fast");
    Xdg xdg;
    std::filesystem::create_directories(xdg.config_dir());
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
    std::filesystem::permissions(xdg.config_dir(), std::filesystem::perms(0755));
}

TEST(LoadAppStateDeathTest, AFailedMigrationIsOneLineAndTheStartGoesOn) {
    GTEST_FLAG_SET(death_test_style, "fast");
    Xdg xdg;
    write_file(xdg.default_folder() / "default.txt", "x");
    std::filesystem::create_directories(xdg.dir / "config");
    for (const auto& dir : {xdg.dir.path(), xdg.dir / "data", xdg.dir / "data" / "app.pellan.pellan"})
        std::filesystem::permissions(dir, std::filesystem::perms(0755));
    std::filesystem::permissions(xdg.dir / "config", std::filesystem::perms(0777));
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
    EXPECT_EQ(*migrate_default_sheet(dir.path()), false);  // nothing there
    EXPECT_EQ(*migrate_default_sheet(dir / "missing"), false);
    std::filesystem::create_directory(dir / "default.txt");  // a folder is no regular file
    EXPECT_EQ(*migrate_default_sheet(dir.path()), false);
    std::filesystem::remove(dir / "default.txt");

    write_file(dir / "target.txt", "via link");
    std::filesystem::create_symlink(dir / "target.txt", dir / "default.txt");  // links followed
    std::filesystem::create_symlink(dir / "gone.txt", dir / "Scratch.txt");    // a dangling link cannot be looked up
    EXPECT_EQ(*migrate_default_sheet(dir.path()), true);
    EXPECT_EQ(read_file(dir / "Scratch.txt"), "via link");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "default.txt")));
}

TEST(UpdateState, Texts) {
    EXPECT_EQ(to_text(UpdateState::idle), "idle");
    EXPECT_EQ(to_text(UpdateState::up_to_date), "up-to-date");
    EXPECT_EQ(to_text(UpdateState::error), "error");
}

// ---- the lock order ----

TEST(LockOrder, TheAllowedNestings) {
    EXPECT_TRUE(may_nest(LockRank::settings_update, LockRank::open_sheets));
    EXPECT_TRUE(may_nest(LockRank::settings_update, LockRank::settings));
    EXPECT_TRUE(may_nest(LockRank::open_sheets, LockRank::settings));
    EXPECT_TRUE(may_nest(LockRank::settings_update, LockRank::shortcut_state));
    EXPECT_TRUE(may_nest(LockRank::update_status, LockRank::update_downloaded));
    EXPECT_TRUE(may_nest(LockRank::update_status, LockRank::update_last_check));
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
        EXPECT_EQ(sheets_folder(state), std::filesystem::path("/data/sheets"));  // settings inside open_sheets
        auto settings = state.settings.lock();
        settings->theme = Theme::dark;
    }
    {
        std::lock_guard update(state.settings_update_lock);
        state.shortcut_state.lock()->suspended = true;
        auto status = state.updates.status.lock();
        auto downloaded = state.updates.downloaded.lock();
    }
    EXPECT_EQ(settings_snapshot(state).theme, Theme::dark);
    EXPECT_EQ(state.open_sheets.lock()->current, "Budget");
    // Locks are per thread: another thread may take what this one holds once it is free.
    auto settings = state.settings.lock();
    std::thread other([&] { EXPECT_TRUE(state.shortcut_state.lock()->suspended); });
    other.join();
}

TEST(LockOrderDeathTest, TakingALockOutOfOrderEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppState state("/config", default_settings("/data/sheets"), false);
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
    EXPECT_DEATH(
        {
            auto a = state.settings.lock();
            auto b = state.settings.lock();
        },
        "taking the settings lock while holding the settings lock");
}

}  // namespace
}  // namespace pellan
