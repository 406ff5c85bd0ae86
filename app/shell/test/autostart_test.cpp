// The autostart entry: Exec quoting by the desktop-entry rules and reading it back.
#include "app/shell/autostart.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pellan::shell;

// Checks the text written for a program start in an autostart entry, then the life of the entry
// file itself. quote_exec_argument covers one argument, exec_line joins arguments and adds the
// file's string escapes, and autostart_enabled compares such a line with the entry on disk. The
// file test works in its own temporary folder and goes through enabling, spoiling and removing the
// entry in that order.
TEST(Autostart, QuotesArgumentsThatNeedIt) {
    struct Case {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"/usr/bin/pellan", "/usr/bin/pellan"},
        {"--autostart", "--autostart"},
        {"", "\"\""},
        {"/opt/My Apps/pellan", "\"/opt/My Apps/pellan\""},
        {"/opt/50%/pellan", "/opt/50%%/pellan"},
        {"/opt/a\"b", "\"/opt/a\\\"b\""},
        {"/opt/$HOME", "\"/opt/\\$HOME\""},
        {"/opt/`x`", "\"/opt/\\`x\\`\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/a;b&c|d", "\"/opt/a;b&c|d\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.argument), c.quoted) << c.argument;
}

// Quoting turns the one backslash of a\b into two, and the string escape then doubles each of
// them.
TEST(Autostart, ExecLineAppliesStringEscapesAfterQuoting) {
    // A literal backslash inside a quoted argument becomes four in the file.
    EXPECT_EQ(exec_line({"/opt/a\\b", "--autostart"}), "\"/opt/a\\\\\\\\b\" --autostart");
    // The newline becomes a backslash and an n, which keeps the entry's value on one line.
    EXPECT_EQ(exec_line({"/opt/new\nline"}), "\"/opt/new\\nline\"");
    EXPECT_EQ(exec_line({"/usr/bin/pellan", "--autostart"}), "/usr/bin/pellan --autostart");
}

TEST(Autostart, EnabledOnlyWhenTheEntryRunsThisProgramAndIsNotHidden) {
    // The process id keeps runs at the same time apart; the removal clears what an earlier process
    // with that id left.
    auto folder = std::filesystem::temp_directory_path() / ("pellan-as-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    auto entry = autostart_entry_path(folder, "app.pellan.pellan");
    EXPECT_EQ(entry, folder / "autostart" / "app.pellan.pellan.desktop");
    const std::vector<std::string> argv{"/opt/My Apps/pellan", "--autostart"};
    const auto exec = exec_line(argv);

    EXPECT_FALSE(autostart_enabled(entry, exec));
    ASSERT_TRUE(enable_autostart(entry, "Pellan", argv));
    EXPECT_TRUE(autostart_enabled(entry, exec));
    EXPECT_FALSE(autostart_enabled(entry, exec_line({"/elsewhere/pellan", "--autostart"})));

    // Each key is appended to an enabled entry. Enabling again in between has to drop the old
    // line, or the second check would pass because of the first key.
    for (const char* extra : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        std::ofstream(entry, std::ios::app) << extra;
        EXPECT_FALSE(autostart_enabled(entry, exec)) << extra;
        ASSERT_TRUE(enable_autostart(entry, "Pellan", argv));
    }
    ASSERT_TRUE(disable_autostart(entry));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(disable_autostart(entry));  // already gone is fine
    std::filesystem::remove_all(folder);
}
