// Every window label against every call the shell offers pages, plus calls it does not offer.
#include "app/config/page_permissions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace pellan {
namespace {

// Runs check_page_call on the table that page_permissions builds, with shell_calls as the expected
// answer for each pair of call and window label. shell_call turns such a pair into a PageCall, and
// a result is either empty, meaning the call may go on, or the exact refusal text. The later tests
// change one input of the check at a time: an unknown label, a program command, a foreign origin,
// the own-command switch or a denied entry. Each test builds its own PagePermissions, so the two
// that alter theirs leave the rest unaffected. The last test exercises LabelPattern alone.
constexpr std::array<std::string_view, 4> labels{"main", "quick", "settings", "cheatsheet"};

struct Row {
    std::string_view call;
    // Read by position next to labels, so both arrays must keep the same order.
    std::array<bool, 4> allowed;  // main, quick, settings, cheatsheet
};

constexpr Row shell_calls[] = {
    {"plugin:event|listen", {true, true, true, true}},
    {"plugin:app|version", {true, true, true, true}},
    {"plugin:path|resolve_directory", {true, true, true, true}},
    {"plugin:window|toggle_maximize", {true, true, true, true}},
    {"plugin:clipboard|write_text", {true, true, false, true}},
    {"plugin:window|start_dragging", {true, false, true, true}},
    {"plugin:window|close", {false, false, true, true}},
    // Not offered by our shell, or not granted to any page: refused everywhere.
    {"plugin:window|hide", {false, false, false, false}},
    {"plugin:window|show", {false, false, false, false}},
    {"plugin:window|set_always_on_top", {false, false, false, false}},
    {"plugin:clipboard|read_text", {false, false, false, false}},
    {"plugin:dialog|open", {false, false, false, false}},
    {"plugin:opener|open_url", {false, false, false, false}},
    {"plugin:updater|check", {false, false, false, false}},
    {"plugin:event|emit", {false, false, false, false}},
    {"plugin:event|unlisten", {false, false, false, false}},
    {"plugin:Event|listen", {false, false, false, false}},  // names compare exactly
};

// Uses one label for window and webview, as shell_config does. The built grants list windows only,
// so the window label is what decides.
PageCall shell_call(std::string_view name, std::string_view label, bool own_origin = true) {
    return {.name = name, .shell_call = true, .window = label, .webview = label, .own_origin = own_origin};
}

TEST(PagePermissions, EachWindowMayMakeExactlyItsGrantedShellCalls) {
    const PagePermissions permissions = page_permissions();
    for (const auto& row : shell_calls) {
        for (std::size_t w = 0; w < labels.size(); ++w) {
            // Names the failing pair, since each one reaches the same two EXPECT lines.
            SCOPED_TRACE(std::string(row.call) + " from " + std::string(labels[w]));
            const auto refusal = check_page_call(permissions, shell_call(row.call, labels[w]));
            if (row.allowed[w])
                EXPECT_EQ(refusal, std::nullopt);
            else
                EXPECT_EQ(refusal, "Command " + std::string(row.call) + " not allowed by ACL");
        }
    }
}

TEST(PagePermissions, AWindowThatIsNotConfiguredMayMakeNoShellCall) {
    const PagePermissions permissions = page_permissions();
    // Labels must match whole and in case, so "Main" and "main2" fail against "main". A star is
    // special only in a pattern: as a label, "*" is plain text and equals no configured name.
    for (std::string_view label : {"", "Main", "main2", "intruder", "*"})
        EXPECT_TRUE(check_page_call(permissions, shell_call("plugin:event|listen", label))) << label;
}

TEST(PagePermissions, TheProgramsOwnPagesCallItsCommandsWithoutACheck) {
    const PagePermissions permissions = page_permissions();
    for (std::string_view label : labels) {
        // create_sheet is the main window's, yet the cheatsheet may call it; an unknown
        // name passes too and is left for the dispatcher to refuse as not found.
        for (std::string_view command : {"evaluate", "create_sheet", "toggle_main_window", "no_such_command"}) {
            // With own_origin left true and check_own_commands false, the check returns before it
            // looks into either table.
            const PageCall call{.name = command, .shell_call = false, .window = label, .webview = label};
            EXPECT_EQ(check_page_call(permissions, call), std::nullopt) << command << " from " << label;
        }
    }
}

TEST(PagePermissions, APageFromAnyOtherOriginIsRefusedEveryCall) {
    const PagePermissions permissions = page_permissions();
    for (std::string_view label : labels) {
        // A foreign origin alone switches the check on, even for a program command, and save_sheet
        // has no entry to allow it.
        const PageCall command{.name = "save_sheet", .shell_call = false, .window = label, .webview = label,
                               .own_origin = false};
        EXPECT_EQ(check_page_call(permissions, command), "Command save_sheet not allowed by ACL");
        // This call does have grants for the label, but they are local ones, which grant_counts
        // drops when own_origin is false.
        EXPECT_EQ(check_page_call(permissions, shell_call("plugin:event|listen", label, false)),
                  "Command plugin:event|listen not allowed by ACL");
    }
}

TEST(PagePermissions, AnOwnCommandCheckWouldNeedGrantsForTheCommands) {
    PagePermissions permissions = page_permissions();
    // The switch sends program commands through the same tables, where evaluate has no entry, so
    // even the main window is refused.
    permissions.check_own_commands = true;
    const PageCall call{.name = "evaluate", .shell_call = false, .window = "main", .webview = "main"};
    EXPECT_EQ(check_page_call(permissions, call), "Command evaluate not allowed by ACL");
}

TEST(PagePermissions, ADeniedEntryWinsOverAGrant) {
    PagePermissions permissions = page_permissions();
    // The allowed table still lists quick for this call. A matching denied grant refuses
    // regardless, while main matches no denied grant and falls through to its normal one.
    permissions.denied["plugin:event|listen"].push_back({GrantContext::local, {LabelPattern("quick")}, {}});
    EXPECT_TRUE(check_page_call(permissions, shell_call("plugin:event|listen", "quick")));
    EXPECT_FALSE(check_page_call(permissions, shell_call("plugin:event|listen", "main")));
}

TEST(LabelPattern, WildcardsMatchAnyRunOfCharacters) {
    const struct {
        std::string_view pattern, label;
        bool matches;
    } cases[] = {
        {"main", "main", true},   {"main", "mainx", false}, {"main", "Main", false}, {"*", "quick", true},
        {"*", "", true},          {"sheet-*", "sheet-1", true}, {"sheet-*", "sheet", false},
        {"*-panel", "quick-panel", true}, {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},
    };
    // For "a*b*c" on "aXbYbZc" the first star takes "X" and the second "YbZ", leaving "c" for the
    // end; without that "c" the text runs out with pattern left over. "sheet-*" fails on "sheet"
    // because the "-" is still unmatched, while "*" accepts an empty label.
    for (const auto& c : cases)
        EXPECT_EQ(LabelPattern(std::string(c.pattern)).matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
}

}  // namespace
}  // namespace pellan
