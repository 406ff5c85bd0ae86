/*
 * Checks how the id of the last sheet is parsed, formatted, read back and stored, first on strings
 * in memory and then on real files in a fresh TempDir. The file tests put a state.json in place or
 * leave it out, call read_last_sheet or remember_last_sheet, and look at the result, the bytes on
 * disk, the directory listing or the captured standard error. The listing matters as much as the
 * content, since it shows whether a damaged file was kept or a stray one left behind. FIFO cases
 * go through returns_without_blocking, so a call that hangs counts as a failure.
 */
#include "app/src/sheets/state_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/src/common/test_support.h"

namespace pellan {
namespace {

using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The two levels of optional keep two outcomes apart: an empty outer one means the text is
// refused, an empty inner one means it is accepted but names no sheet. So "{}" expects S(), while
// "5" expects std::nullopt.
struct ParseCase {
    std::string text;
    std::optional<std::optional<std::string>> expected;  // none: the parse fails
};

TEST(AppStateFile, AcceptedAndRefusedForms) {
    using S = std::optional<std::string>;
    const ParseCase cases[] = {
        {R"({"lastSheet":"Groceries"})", S("Groceries")},
        {"{\n  \"lastSheet\": \"Groceries\"\n}", S("Groceries")},
        {R"({"lastSheet":"Groceries","other":[1,2,{"x":null}]})", S("Groceries")},
        {R"({"other":[1],"lastSheet":"B\u00fcdget"})", S("B\xC3\xBC" "dget")},
        {R"({"lastSheet":null})", S()},
        {"{}", S()},
        {R"({"other":true})", S()},
        {"[]", S()},
        {R"(["Groceries"])", S("Groceries")},
        {"[null]", S()},
        {" \t\r\n{\"lastSheet\":\"a\"} \t\r\n", S("a")},
        // refused
        {R"({"lastSheet":5})", std::nullopt},
        {R"({"lastSheet":true})", std::nullopt},
        {R"({"lastSheet":["a"]})", std::nullopt},
        {R"({"lastSheet":"a","lastSheet":"b"})", std::nullopt},
        {R"({"lastSheet":"a","lastSheet":null})", std::nullopt},
        {R"({"x":{"lastSheet":"a"},"lastSheet":"b"})", S("b")},  // a nested key is another key
        {R"(["a","b"])", std::nullopt},
        {"[5]", std::nullopt},
        {R"("Groceries")", std::nullopt},
        {"5", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"", std::nullopt},
        {"{", std::nullopt},
        {R"({"lastSheet":"a"} x)", std::nullopt},
        {R"({"lastSheet":"a"}{})", std::nullopt},
        {"\xEF\xBB\xBF{\"lastSheet\":\"a\"}", S("a")},  // as some editors write it
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", std::nullopt},
        {"{\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') + ",\"lastSheet\":\"a\"}", S("a")},
        {"{\"lastSheet\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}", S()},
        {std::string(100'000, '[') + std::string(100'000, ']'), std::nullopt},
        {"\f{}", std::nullopt},
        {R"({"lastSheet":"a",})", std::nullopt},
        {"{/*c*/}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_app_state_file(c.text);
        if (!c.expected) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        } else {
            // ASSERT ends the test here, because the next line dereferences the result.
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed->lastSheet, *c.expected) << c.text;
        }
    }
}

TEST(AppStateFile, PrettyFormExactly) {
    EXPECT_EQ(app_state_file_text("Groceries"), "{\n  \"lastSheet\": \"Groceries\"\n}");
    // The quote, the backslash and the line feed come out escaped, while the accented letter stays
    // as its own UTF-8 bytes.
    EXPECT_EQ(app_state_file_text("a\"b\\c\n\u00e9"), "{\n  \"lastSheet\": \"a\\\"b\\\\c\\n\u00e9\"\n}");
    // Invalid UTF-8 never throws; it is written as U+FFFD.
    EXPECT_EQ(app_state_file_text("x\xFF"), "{\n  \"lastSheet\": \"x\uFFFD\"\n}");
}

TEST(ReadLastSheet, MissingUnreadableAndMalformedAreNone) {
    TempDir dir;
    EXPECT_EQ(read_last_sheet(dir.path()), std::nullopt);
    // The JSON around the 0xFF byte is well formed, so only the encoding can be the reason for
    // none.
    write_file(dir / "state.json", "{\"lastSheet\":\"\xFF\"}");
    EXPECT_EQ(read_last_sheet(dir.path()), std::nullopt);
    write_file(dir / "state.json", "{\"lastSheet\":5}");
    EXPECT_EQ(read_last_sheet(dir.path()), std::nullopt);
    write_file(dir / "state.json", "{\"lastSheet\":\"Groceries\",\"x\":[1]}");
    EXPECT_EQ(read_last_sheet(dir.path()), "Groceries");
    EXPECT_EQ(read_last_sheet(dir / "missing-dir"), std::nullopt);
}

// A function that returns a value cannot use ASSERT_EQ, so a failed stat is recorded and the
// zeroed struct yields 0.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

TEST(RememberLastSheet, WritesOnlyWhenTheIdDiffers) {
    TempDir dir;
    const auto config = dir / "config";
    const auto file = config / "state.json";

    remember_last_sheet(config, "Groceries");  // creates the config directory too
    EXPECT_EQ(read_file(file), "{\n  \"lastSheet\": \"Groceries\"\n}");

    // The same id: the file is not touched (a rewrite would replace its inode).
    const ino_t before = inode_of(file);
    // The time catches what the inode cannot: a write into the same file.
    const auto mtime = std::filesystem::last_write_time(file);
    remember_last_sheet(config, "Groceries");
    EXPECT_EQ(inode_of(file), before);
    EXPECT_EQ(std::filesystem::last_write_time(file), mtime);

    // Another id rewrites it whole; keys other than lastSheet are not carried over.
    write_file(file, "{\"lastSheet\":\"Groceries\",\"extra\":1}");
    remember_last_sheet(config, "Budget");
    EXPECT_EQ(read_file(file), "{\n  \"lastSheet\": \"Budget\"\n}");

    // Neither a temporary file nor a damaged copy may remain, as the file replaced above was
    // readable.
    EXPECT_EQ(names_in(config), std::vector<std::string>{"state.json"});
}

TEST(ReadLastSheet, AFifoIsNoneAndNeverBlocks) {
    TempDir dir;
    testing_support::make_fifo(dir / "state.json");
    // The start value proves that the lambda ran: without the assignment the last check would find
    // "unset".
    std::optional<std::string> id = "unset";
    EXPECT_TRUE(testing_support::returns_without_blocking(dir / "state.json", [&] { id = read_last_sheet(dir.path()); }));
    EXPECT_EQ(id, std::nullopt);
}

TEST(RememberLastSheet, AByteOrderMarkIsKept) {
    TempDir dir;
    write_file(dir / "state.json", "\xEF\xBB\xBF{\"lastSheet\":\"Groceries\"}");
    EXPECT_EQ(read_last_sheet(dir.path()), "Groceries");
    remember_last_sheet(dir.path(), "Budget");
    EXPECT_EQ(read_file(dir / "state.json"), "\xEF\xBB\xBF{\n  \"lastSheet\": \"Budget\"\n}");
    // A file with a mark is intact, so replacing it leaves no copy beside it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(RememberLastSheet, AFileThatCannotBeReadIsKeptBesideTheNewOne) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: a FIFO
    };
    const Case cases[] = {
        {"not UTF-8", "\xFF\xFE"},
        {"not JSON", "{\"lastSheet\":"},
        {"of another form", "{\"lastSheet\":5}"},
        {"nested too deep", "{\"lastSheet\":\"a\",\"x\":" + std::string(300, '[') + std::string(300, ']') + "}"},
        {"a FIFO", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.bytes.empty()) testing_support::make_fifo(dir / "state.json");
        else write_file(dir / "state.json", c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(testing_support::returns_without_blocking(dir / "state.json",
                                                              [&] { remember_last_sheet(dir.path(), "Budget"); }))
            << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(dir / "state.json"), "{\n  \"lastSheet\": \"Budget\"\n}") << c.name;
        const auto names = names_in(dir.path());
        // ASSERT guards the index below. The copy is names[1] because "state.json" is a prefix of
        // its name and so sorts before it.
        ASSERT_EQ(names.size(), 2u) << c.name;
        EXPECT_TRUE(names[1].starts_with("state.json.damaged-")) << c.name << ": " << names[1];
        // A FIFO holds no bytes to compare, and opening it for reading would wait for a writer.
        if (!c.bytes.empty()) {
            EXPECT_EQ(read_file(dir / names[1]), c.bytes) << c.name;
        }
        EXPECT_EQ(err, "pellan: kept the damaged " + (dir / "state.json").string() + " as " + (dir / names[1]).string() +
                           "\n")
            << c.name;
    }
}

TEST(RememberLastSheet, AFailureIsOneLineOnStandardError) {
    TempDir dir;
    // A regular file in place of the directory makes the store fail even for root, whom permission
    // bits would not stop.
    write_file(dir / "config", "a file where the folder should be");
    testing::internal::CaptureStderr();
    remember_last_sheet(dir / "config", "Groceries");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("pellan: could not remember the last sheet: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(err.ends_with("\n"));
}

}  // namespace
}  // namespace pellan
