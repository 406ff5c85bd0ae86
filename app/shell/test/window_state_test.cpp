// The window-state file: round trip, broken entries, atomic replacement.
#include "app/shell/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pellan::shell;

// Checks the window-state code in three ways: states turned to JSON and back, broken text given
// straight to the parser, and a real file written and read in the temporary folder. The round trip
// has a negative x because positions may lie below zero, while sizes must be positive.
TEST(WindowState, RoundTripsEveryField) {
    WindowStates states{{"main", {-10, 20, 1100, 720, true}}, {"cheatsheet", {0, 0, 760, 760, false}}};
    EXPECT_EQ(parse_window_states(window_states_json(states)), states);
}

TEST(WindowState, SkipsBrokenEntriesAndKeepsTheRest) {
    // From the fifth row on, a good entry is spoiled in one place, such as a zero width or a
    // height over the parser's limit of 1000000; the last row puts a good entry beside a bad one.
    struct Case {
        const char* json;
        std::size_t kept;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"[]", 0},
        {R"({"main":{"x":1,"y":2,"width":3,"height":4,"maximized":false}})", 1},
        {R"({"main":{"x":1,"y":2,"width":0,"height":4,"maximized":false}})", 0},
        {R"({"main":{"x":"1","y":2,"width":3,"height":4,"maximized":false}})", 0},
        {R"({"main":{"x":1.5,"y":2,"width":3,"height":4,"maximized":false}})", 0},
        {R"({"main":{"x":1,"y":2,"width":3,"height":4}})", 0},
        {R"({"main":{"x":1,"y":2,"width":3,"height":99999999999,"maximized":false}})", 0},
        {R"({"main":7,"cheatsheet":{"x":1,"y":2,"width":3,"height":4,"maximized":true}})", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_window_states(c.json).size(), c.kept) << c.json;
}

TEST(WindowState, WritesThroughATemporaryFileAndCreatesTheFolder) {
    auto folder = std::filesystem::temp_directory_path() / ("pellan-ws-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // The "config" folder does not exist yet, so the write has to create it.
    auto file = folder / "config" / ".window-state.json";
    WindowStates states{{"main", {5, 6, 700, 500, false}}};
    ASSERT_TRUE(write_window_states(file, states));
    EXPECT_EQ(read_window_states(file), states);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
    EXPECT_TRUE(read_window_states(folder / "missing.json").empty());
    std::filesystem::remove_all(folder);
}
