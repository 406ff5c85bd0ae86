// The quick panel's placement as a table, and its showing and toggling on the shell's fake.
#include "app/src/desktop/quick_panel.h"

#include <limits>

#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"
#include "app/src/desktop/windows.h"

namespace pellan {
namespace {

using shell::Monitor;

// Checks the panel's position as pure arithmetic over a table of monitors, then drives the window
// functions against a fake shell that logs each call as text. The fixture creates the panel and
// clears the log, so a test sees only the calls it causes itself. Failures are injected under the
// same text the log would show for the call. The toggle table builds on that fixture, while the
// last test uses a bare shell that has no panel.
struct PlacementCase {
    const char* name;
    Monitor monitor;
    PanelPosition expected;
};
// A failing row is named in the test log, not shown as raw bytes.
void PrintTo(const PlacementCase& row, std::ostream* out) { *out << row.name; }

// Makes the x sum not a number, which must end as pixel 0, while y does not use the scale and
// stays 238.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Worked rows: 1080 · 0.22 = 237.6 gives 238, and 1620 · 0.22 = 356.4 gives 356. For the halves,
// (841 - 640) · 0.5 = 100.5 gives 101, and -1 + (439 - 640) · 0.5 = -101.5 gives -102.
const PlacementCase placements[] = {
    {"full_hd_at_origin", {0, 0, 1920, 1080, 1.0, true}, {640, 238}},
    {"scaled_by_one_and_a_half", {0, 0, 2880, 1620, 1.5, true}, {960, 356}},
    {"left_of_the_primary", {-1920, 0, 1920, 1080, 1.0, false}, {-1280, 238}},
    {"below_and_right", {1920, 1080, 1280, 1024, 1.0, false}, {2240, 1305}},
    // 0.22 · 1000 = 220 exactly; the x halves go away from zero in both directions.
    {"half_up_on_the_right", {0, 0, 841, 1000, 1.0, false}, {101, 220}},
    {"half_down_on_the_left", {-1, 0, 439, 1000, 1.0, false}, {-102, 220}},
    {"narrower_than_the_panel", {0, 0, 400, 300, 2.0, false}, {-440, 66}},
    {"huge_scale_clamps", {0, 0, 100, 100, 1e10, false}, {std::numeric_limits<std::int32_t>::min(), 22}},
    {"negative_huge_scale_clamps", {0, 0, 100, 100, -1e10, false}, {std::numeric_limits<std::int32_t>::max(), 22}},
    {"scale_not_a_number", {0, 0, 1920, 1080, nan, false}, {0, 238}},
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, PutsThePanelAt) {
    EXPECT_EQ(quick_panel_position(GetParam().monitor), GetParam().expected);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Monitors, Placement, testing::ValuesIn(placements),
                         [](const auto& info) { return std::string(info.param.name); });

struct QuickPanel : testing::Test {
    // An EXPECT is used because the ASSERT macros return from the function, which a constructor
    // does not allow.
    QuickPanel() {
        EXPECT_TRUE(create_quick_panel(shell));
        shell.log.clear();
    }
    shell::FakeShell shell;
};

TEST_F(QuickPanel, IsBuiltHiddenFramelessOnTopOnEveryDesktopWithoutATaskbarButton) {
    ASSERT_EQ(shell.created.size(), 1u);
    const auto& desc = shell.created[0];
    EXPECT_EQ(desc.label, "quick");
    EXPECT_EQ(desc.page, "quick.html");
    EXPECT_EQ(desc.title, "Quick Calc");
    EXPECT_EQ(desc.width, 640);
    EXPECT_EQ(desc.height, 380);
    EXPECT_FALSE(desc.visible || desc.focus || desc.decorations || desc.shadow || desc.center);
    EXPECT_FALSE(desc.resizable || desc.minimizable || desc.maximizable);
    EXPECT_TRUE(desc.transparent && desc.always_on_top && desc.all_workspaces && desc.skip_taskbar);
}

TEST_F(QuickPanel, ShowingPlacesOnThePointersMonitorThenShowsFocusesAndTellsThePage) {
    // The pointer at x 2000 lies on the second monitor, which starts at 1920. Its panel is 960
    // pixels wide, so x is 1920 + (2880 - 960) · 0.5 = 2880.
    shell.monitor_list = std::vector<Monitor>{{0, 0, 1920, 1080, 1.0, true}, {1920, 0, 2880, 1620, 1.5, false}};
    shell.cursor = shell::PhysicalPoint{2000, 10};
    show_quick_panel(shell);
    // Comparing the whole log also pins the order: move, show, focus, then the event.
    EXPECT_EQ(shell.log, (std::vector<std::string>{"quick: move_to 2880 356", "quick: show", "quick: focus",
                                                   "emit quick-panel-shown to quick"}));
    ASSERT_FALSE(shell.events.empty());
    EXPECT_EQ(shell.events.back().target, "quick");
    EXPECT_FALSE(shell.events.back().payload);
}

TEST_F(QuickPanel, APointerOutsideEveryMonitorUsesThePrimary) {
    shell.monitor_list = std::vector<Monitor>{{-1920, 0, 1920, 1080, 1.0, false}, {0, 0, 1920, 1080, 1.0, true}};
    shell.cursor = shell::PhysicalPoint{-5000, -5000};
    show_quick_panel(shell);
    EXPECT_EQ(shell.log.front(), "quick: move_to 640 238");
}

TEST_F(QuickPanel, WithoutAnyMonitorThePanelShowsWhereItWas) {
    // With an empty list there is neither a monitor under the pointer nor a primary one. That is
    // no failure, so nothing is printed and no move is logged.
    shell.monitor_list = std::vector<Monitor>{};
    testing::internal::CaptureStderr();
    show_quick_panel(shell);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shell.log, (std::vector<std::string>{"quick: show", "quick: focus", "emit quick-panel-shown to quick"}));
}

TEST_F(QuickPanel, APointerThatCannotBeReadIsPrintedAndThePanelStillShows) {
    shell.cursor = fail(std::string("no pointer"));
    testing::internal::CaptureStderr();
    show_quick_panel(shell);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pellan: could not position the quick panel: no pointer\n");
    EXPECT_EQ(shell.log, (std::vector<std::string>{"quick: show", "quick: focus", "emit quick-panel-shown to quick"}));
}

TEST_F(QuickPanel, AFailedMoveIsPrintedAndThePanelStillShows) {
    // The key must match the logged call exactly, position included, or the move would succeed.
    shell.failures["quick: move_to 640 238"] = "no window manager";
    testing::internal::CaptureStderr();
    show_quick_panel(shell);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pellan: could not position the quick panel: no window manager\n");
    EXPECT_EQ(shell.log.back(), "emit quick-panel-shown to quick");
}

struct ToggleCase {
    const char* name;
    bool visible;
    bool focused;
    const char* failing;  // a query that fails, or ""
    bool hides;
};
// A failing row is named in the test log, not shown as raw bytes.
void PrintTo(const ToggleCase& row, std::ostream* out) { *out << row.name; }

// A failed query counts as not visible or not focused, so in doubt the panel is shown instead of
// hidden.
const ToggleCase toggles[] = {
    {"visible_and_focused_hides", true, true, "", true},
    {"visible_behind_another_comes_forward", true, false, "", false},
    {"hidden_shows", false, false, "", false},
    {"unreadable_visibility_shows", true, true, "quick: is_visible", false},
    {"unreadable_focus_shows", true, true, "quick: is_focused", false},
};

class Toggle : public QuickPanel, public testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggle, TheQuickPanel) {
    const auto& c = GetParam();
    auto panel = shell.window("quick");
    if (c.visible) (void)panel->show();
    if (c.focused) shell.focus_moves_to("quick");
    // An empty text starts with the terminating zero, so rows without a failing query inject
    // nothing.
    if (*c.failing) shell.failures[c.failing] = "unreadable";
    shell.log.clear();
    toggle_quick_panel(shell);
    // Hiding and showing end in different log entries, so the last one tells which branch ran.
    const bool hid = !shell.log.empty() && shell.log.back() == "quick: hide";
    const bool showed = !shell.log.empty() && shell.log.back() == "emit quick-panel-shown to quick";
    EXPECT_EQ(hid, c.hides);
    EXPECT_EQ(showed, !c.hides);
}

INSTANTIATE_TEST_SUITE_P(States, Toggle, testing::ValuesIn(toggles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuickPanelAbsent, ShowHideAndToggleDoNothing) {
    // This shell never had create_quick_panel called on it, so each lookup by label finds no
    // window.
    shell::FakeShell shell;
    show_quick_panel(shell);
    hide_quick(shell);
    toggle_quick_panel(shell);
    EXPECT_TRUE(shell.log.empty());
}

}  // namespace
}  // namespace pellan
