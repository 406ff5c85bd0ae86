// The sheets-folder store against real temporary folders: listing, ordering, creating,
// renaming and trashing, with links, FIFOs, sockets and folders among the sheets.
#include "app/src/sheets/sheet_store.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/src/common/test_support.h"
#include "app/src/sheets/atomic_write.h"

namespace pellan {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Writes a sheet file and sets its last-write time (seconds since the epoch).
void write_sheet(const fs::path& folder, const std::string& file_name, const std::string& text,
                 std::int64_t seconds = 1'700'000'000, long nanoseconds = 0) {
    // The text goes in before the time is set, because writing the file would stamp it with the
    // current time and undo the chosen one.
    write_file(folder / file_name, text);
    // utimensat takes the access time first and the modification time second. Both get the same
    // moment, and the nanoseconds let a test check how a fraction of a second is cut.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    // A failed ASSERT in a void helper returns from the helper alone; the calling test is marked
    // as failed but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / file_name).c_str(), times, 0), 0) << std::strerror(errno);
}

// Keeps the order of the entries, so comparing the result with a list of ids checks the sorting as
// well as the content.
std::vector<std::string> ids_of(const std::vector<SheetEntry>& entries) {
    std::vector<std::string> ids;
    for (const SheetEntry& e : entries) ids.push_back(e.id);
    return ids;
}

// Turns a failed listing into a recorded test failure plus an empty list. Tests that expect an
// empty list therefore still fail when the folder could not be read. It uses EXPECT because ASSERT
// needs a function that returns nothing.
std::vector<std::string> listed_ids(const fs::path& folder) {
    auto entries = list_sheet_entries(folder);
    EXPECT_TRUE(entries) << entries.error();
    return entries ? ids_of(*entries) : std::vector<std::string>{};
}

// Uses lstat, so a link would give its own inode and not that of its target. The struct starts
// zeroed, so a failed call records a failure and returns 0.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A Unix socket bound at `path`, left in place as a file-system entry.
void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and the strict comparison leaves room for the closing NUL.
    // A temporary folder with a very long path stops here instead of overrunning the array.
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    // Binding is what creates the entry in the folder. Closing the descriptor afterwards does not
    // remove it, so the socket is still there when the folder is listed.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

// ---- small rules ----

TEST(CountLines, FeedsPlusATrailingPiece) {
    // "a\r\nb" has one "\n" and then "b", so 1 + 1 = 2. "\n\n" has two feeds and nothing after
    // them, so it stays 2. "\r" has no feed at all, so it is a single trailing piece and counts 1.
    const struct {
        const char* text;
        std::uint64_t lines;
    } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n", 1}, {"\n\n", 2}, {"a\n\n", 2}, {"a\r\nb", 2}, {"\r", 1}};
    for (const auto& c : cases) EXPECT_EQ(count_lines(c.text), c.lines) << '"' << c.text << '"';
}

// The last two rows sit on the edge of the range: 18'446'744'073'709'551 s is
// 18'446'744'073'709'551'000 ms, and 615 ms more is exactly UINT64_MAX. One nanosecond less
// truncates to 614 ms and gives UINT64_MAX - 1. INT64_MAX seconds would overflow when multiplied
// by 1000, so it saturates. Half a second before the epoch is still before it and gives 0.
TEST(EpochMilliseconds, TruncatesNanosecondsSaturatesAndClampsBeforeTheEpoch) {
    const struct {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::uint64_t expected;
    } cases[] = {
        {0, 0, 0},
        {1, 999'999'999, 1999},
        {1'700'000'000, 123'456'789, 1'700'000'000'123},
        {-1, 500'000'000, 0},
        {INT64_MAX, 999'999'999, UINT64_MAX},
        {18'446'744'073'709'551, 615'000'000, UINT64_MAX},
        {18'446'744'073'709'551, 614'999'999, UINT64_MAX - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(epoch_milliseconds(c.seconds, c.nanoseconds), c.expected) << c.seconds;
}

// The id is judged by its text, so the folder does not need to exist. Dots matter only at the
// start, which lets "x..y" pass, and ".txt" is added whatever the id ends in: "Budget.TXT" becomes
// "Budget.TXT.txt".
TEST(SheetPath, RefusedIdsAreInvalidInput) {
    const fs::path folder = "/sheets";
    for (std::string id : {"Budget", "a b", "Ünïcode ✓", "x..y", "a\"b", "Budget.TXT"}) {
        auto path = sheet_path(folder, id);
        ASSERT_TRUE(path) << id;
        EXPECT_EQ(*path, folder / (id + ".txt"));
    }
    // The id with a NUL is built with an explicit length of 3, since a plain literal would end at
    // the NUL and become the valid id "a". The error quotes the refused id unchanged, NUL
    // included.
    for (std::string id : {std::string(""), std::string(".a"), std::string("."), std::string("a/b"),
                           std::string("a\\b"), std::string("a:b"), std::string("a\0b", 3)}) {
        auto path = sheet_path(folder, id);
        ASSERT_FALSE(path) << id;
        EXPECT_EQ(path.error().kind, StoreErrorKind::invalid_input);
        EXPECT_EQ(path.error().text, "“" + id + "” isn't a valid sheet id");
    }
}

// The result can differ in length from the input in both directions: "İ" grows from 2 bytes to 3
// (an "i" and a combining dot), while "ẞ" shrinks from 3 to 2. The sigma row needs the position in
// the word, so mapping one code point at a time without context would fail it.
TEST(LowerCase, FullUnicodeMappingNotTheCLocale) {
    const struct {
        const char* text;
        const char* lower;
    } cases[] = {
        {"Budget", "budget"},
        {"ÀÉÎÕÜ", "àéîõü"},
        {"İstanbul", "i̇stanbul"},  // one capital becomes two code points
        {"ΟΔΟΣ", "οδος"},          // final sigma
        {"ẞ", "ß"},
        {"Ǆ", "ǆ"},
        {"ДОМ", "дом"},
        {"already lower 123", "already lower 123"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
}

// ---- reading and listing ----

TEST(ListSheetEntries, MissingOrEmptyFolderIsEmptyAndAFileIsAnError) {
    TempDir dir;
    // A missing folder counts as success with no entries. The check inside listed_ids would fail
    // if the listing returned an error instead.
    EXPECT_TRUE(listed_ids(dir / "missing").empty());
    EXPECT_TRUE(listed_ids(dir.path()).empty());
    write_file(dir / "plain", "x");
    auto listing = list_sheet_entries(dir / "plain");
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error(), "Not a directory (os error 20)");
}

// Everything here but Budget.txt must be left out, and nothing may block: a FIFO or a link
// to a device opened for reading would hang the listing.
TEST(ListSheetEntries, OnlyRegularUtf8FilesNamedDotTxtAreSheets) {
    TempDir dir;
    const fs::path folder = dir.path();
    TempDir outside;
    write_file(outside / "Elsewhere.txt", "outside\n");
    // Two feeds with nothing after them make 2 lines, and 123'456'789 ns is cut to 123 ms, which
    // gives the 1'700'000'000'123 expected below.
    write_sheet(folder, "Budget.txt", "rent 800\nfood 300\n", 1'700'000'000, 123'456'789);
    write_sheet(folder, "Budget.TXT", "x");
    write_sheet(folder, ".hidden.txt", "x");
    write_sheet(folder, ".txt", "x");
    write_sheet(folder, ".Budget.txt.4242-0.tmp", "x");
    write_sheet(folder, "notes.md", "x");
    // The byte E9 is "é" in Latin-1, but in UTF-8 it announces two more bytes that never come, so
    // the file is not valid text.
    write_sheet(folder, "latin1.txt", "caf\xe9");
    // These two are ordinary files with the right ending, but sheet_path refuses ids with ":" or
    // "\". Listing them would offer entries that no other call could open.
    write_sheet(folder, "a:b.txt", "x");
    write_sheet(folder, "a\\b.txt", "x");
    fs::create_directory(folder / "Notes.txt");
    fs::create_symlink(folder / "Budget.txt", folder / "Link.txt");
    fs::create_symlink(outside / "Elsewhere.txt", folder / "Outside.txt");
    // Reading through this link would never reach an end, and opening the FIFO below for reading
    // would wait for a writer that never comes.
    fs::create_symlink("/dev/zero", folder / "Zero.txt");
    fs::create_symlink(folder / "gone", folder / "Dangling.txt");
    ASSERT_EQ(::mkfifo((folder / "Fifo.txt").c_str(), 0600), 0);
    make_socket(folder / "Socket.txt");

    auto entries = list_sheet_entries(folder);
    ASSERT_TRUE(entries) << entries.error();
    // The size must be asserted before the first entry is used. On failure the ids are printed,
    // which shows the entry that slipped in.
    ASSERT_EQ(entries->size(), 1u) << ::testing::PrintToString(ids_of(*entries));
    EXPECT_EQ((*entries)[0], (SheetEntry{"Budget", "Budget", 2, 1'700'000'000'123}));

    // The calls that take an id must agree with the listing. These names exist in the folder, yet
    // they are reported just like a missing file, so a caller needs no separate case for links or
    // folders.
    for (const char* id : {"Link", "Outside", "Zero", "Dangling", "Fifo", "Socket", "Notes"}) {
        EXPECT_FALSE(sheet_file_exists(folder, id)) << id;
        auto text = read_sheet_text(folder, id);
        ASSERT_FALSE(text) << id;
        EXPECT_EQ(text.error().kind, StoreErrorKind::not_found) << id;
        EXPECT_FALSE(read_sheet_entry(folder, id)) << id;
    }
    EXPECT_TRUE(sheet_file_exists(folder, "Budget"));
    EXPECT_FALSE(sheet_file_exists(folder, "missing"));
    EXPECT_FALSE(sheet_file_exists(folder, "../Budget"));
}

// The listing reads a file in blocks: a character cut by a block's end is still one
// character, and a broken one is still found, wherever it falls.
TEST(ListSheetEntries, FilesAreCheckedAndCountedAcrossBlocks) {
    constexpr std::size_t block = 65536;
    // 65535 feeds put the first byte of the three-byte "€" at the end of the first 65536 bytes and
    // the other two in the next. The total is 65535 feeds, one after "€" and one for "tail", which
    // is 65537 or block + 1.
    const std::string lines(block - 1, '\n');  // a character straddles the first block's end
    // The broken rows fail at different moments. One ends the file in the middle of a character,
    // so the end itself must be checked. One has a wrong second byte just past the boundary. One
    // starts a block with a continuation byte when no character is pending. In the last row the
    // feed is byte 65536, and the empty rest must not count as another line.
    const struct {
        const char* id;
        std::string text;
        std::optional<std::uint64_t> lines;  // none: left out as not UTF-8
    } cases[] = {
        {"straddling", lines + "\u20ac\n" + "tail", block + 1},
        {"four bytes", std::string(block - 2, 'x') + "\U0001F600", 1},
        {"cut short at the end", std::string(block, 'x') + "\xE2\x82", std::nullopt},
        {"broken on the boundary", std::string(block - 1, 'x') + "\xE2\x28\xA1", std::nullopt},
        {"a stray continuation byte", std::string(2 * block, 'x') + "\x80", std::nullopt},
        {"ends on a block", std::string(block - 1, 'x') + "\n", 1},
    };
    TempDir dir;
    for (const auto& c : cases) write_sheet(dir.path(), std::string(c.id) + ".txt", c.text);
    auto entries = list_sheet_entries(dir.path());
    ASSERT_TRUE(entries) << entries.error();
    for (const auto& c : cases) {
        const auto found = std::find_if(entries->begin(), entries->end(), [&](const SheetEntry& e) { return e.id == c.id; });
        // Found and expected must match in both directions. The assertion also guards the next
        // step, because found may be dereferenced only when it is not the end of the list.
        ASSERT_EQ(found != entries->end(), c.lines.has_value()) << c.id;
        if (c.lines) {
            EXPECT_EQ(found->lines, *c.lines) << c.id;
        }
        // Reading a single entry must reach the same verdict as the listing, so that a listed
        // sheet can also be read by its id.
        auto entry = read_sheet_entry(dir.path(), c.id);
        EXPECT_EQ(entry.has_value(), c.lines.has_value()) << c.id;
    }
}

TEST(ReadSheet, ErrorKindsTellMissingFromUnreadable) {
    TempDir dir;
    write_sheet(dir.path(), "latin1.txt", "caf\xe9");
    write_sheet(dir.path(), "ok.txt", "a\nb");

    auto missing = read_sheet_text(dir.path(), "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, StoreErrorKind::not_found);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    // This file exists, so its kind has to differ from not_found; callers choose their wording by
    // the kind.
    auto latin1 = read_sheet_entry(dir.path(), "latin1");
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().kind, StoreErrorKind::invalid_data);
    EXPECT_EQ(latin1.error().text, "stream did not contain valid UTF-8");

    auto refused = read_sheet_text(dir.path(), "a/b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StoreErrorKind::invalid_input);

    EXPECT_EQ(*read_sheet_text(dir.path(), "ok"), "a\nb");
}

TEST(ListSheetEntries, AFileWrittenBefore1970ListsAtZero) {
    TempDir dir;
    // One day before the epoch is a negative number of seconds. The modified field is unsigned, so
    // without the clamp the value would wrap to a huge one and the oldest sheet would sort as the
    // newest.
    write_sheet(dir.path(), "Old.txt", "x", -86'400);
    auto entry = read_sheet_entry(dir.path(), "Old");
    ASSERT_TRUE(entry) << entry.error().text;
    EXPECT_EQ(entry->modified, 0u);
}

TEST(ListSheetEntries, NewestFirstThenLowerCasedNamesAsBytes) {
    TempDir dir;
    // Same time: ordered by lower-cased name, "Éb" after "éa" (a C-locale comparison
    // would leave "É" upper-case and put "Éb" first).
    for (const char* name : {"banana2", "éa", "Banana", "Éb", "apple", "Zed"})
        write_sheet(dir.path(), std::string(name) + ".txt", "x", 1'700'000'000);
    write_sheet(dir.path(), "zzz newest.txt", "x", 1'800'000'000);
    write_sheet(dir.path(), "AAA oldest.txt", "x", 1'600'000'000);
    // Time comes first, so "zzz newest" leads and "AAA oldest" ends the list whatever their names.
    // Among equal times "banana" precedes "banana2" as its prefix, and "zed" precedes "éa" because
    // "z" is byte 7A and "é" begins with C3.
    EXPECT_EQ(listed_ids(dir.path()),
              (std::vector<std::string>{"zzz newest", "apple", "Banana", "banana2", "Zed", "éa", "Éb", "AAA oldest"}));
}

// Standard sorting needs a strict order: an entry never comes before itself, and two entries never
// both come before each other. "Apple" and "apple" of the same time are a tie, so both directions
// are false.
TEST(SheetOrder, IsAStrictOrderThatTiesOnlyEqualLowerCaseNames) {
    const SheetEntry upper{"Apple", "Apple", 1, 5};
    const SheetEntry lower{"apple", "apple", 1, 5};
    const SheetEntry newer{"zebra", "zebra", 1, 6};
    EXPECT_FALSE(sheet_order(upper, lower));
    EXPECT_FALSE(sheet_order(lower, upper));
    EXPECT_TRUE(sheet_order(newer, upper));
    EXPECT_FALSE(sheet_order(upper, newer));
    EXPECT_FALSE(sheet_order(upper, upper));
}

// ---- creating ----

TEST(CreateSheetFile, PicksTheFirstFreeUntitledNameIgnoringCase) {
    // Counting fills the first gap and does not continue from the highest number: with "UNTITLED",
    // "untitled 2" and "Untitled 4" taken, the result is "Untitled 3". With just "Untitled 3"
    // present, the plain name is still free.
    const struct {
        std::vector<std::string> existing;
        std::string created;
    } cases[] = {
        {{}, "Untitled"},
        {{"untitled"}, "Untitled 2"},
        {{"Untitled", "Untitled 2"}, "Untitled 3"},
        {{"Untitled 3"}, "Untitled"},
        {{"UNTITLED", "untitled 2", "Untitled 4"}, "Untitled 3"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const std::string& name : c.existing) write_sheet(dir.path(), name + ".txt", "old");
        auto entry = create_sheet_file(dir.path(), "# Thu, 5 Mar 2026\n");
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_EQ(entry->id, c.created);
        EXPECT_EQ(entry->name, c.created);
        EXPECT_EQ(entry->lines, 1u);
        EXPECT_EQ(read_file(dir / (c.created + ".txt")), "# Thu, 5 Mar 2026\n");
        // The sheets that were there keep their text, which shows that a name differing only in
        // case was avoided and not overwritten.
        for (const std::string& name : c.existing) EXPECT_EQ(read_file(dir / (name + ".txt")), "old");
    }
}

// The listing leaves these out, but creating must not replace them.
TEST(CreateSheetFile, NeverReplacesAFileTheListingLeftOut) {
    // Three names are taken by things the listing skips: a file that is not UTF-8, a folder and a
    // dangling link. A free name therefore cannot be found from the listed ids alone, and the
    // first one usable is "Untitled 4".
    TempDir dir;
    write_sheet(dir.path(), "Untitled.txt", "caf\xe9");
    fs::create_directory(dir / "Untitled 2.txt");
    fs::create_symlink(dir / "target", dir / "Untitled 3.txt");
    auto entry = create_sheet_file(dir.path(), "");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->id, "Untitled 4");
    EXPECT_EQ(entry->lines, 0u);
    EXPECT_EQ(read_file(dir / "Untitled.txt"), "caf\xe9");
    EXPECT_TRUE(fs::is_directory(dir / "Untitled 2.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "Untitled 3.txt"));
    // Writing through the dangling link would have created its target, so the target must still be
    // missing.
    EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(CreateSheetFile, AMissingFolderIsCreatedAndAnUnreadableOneIsReported) {
    TempDir dir;
    // Two levels are missing here, so parent folders have to be created too, not just the last
    // one.
    auto entry = create_sheet_file(dir / "new" / "sheets", "");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->id, "Untitled");
    EXPECT_TRUE(fs::is_regular_file(dir / "new" / "sheets" / "Untitled.txt"));

    write_file(dir / "file", "");
    auto refused = create_sheet_file(dir / "file", "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't read the sheets folder " + (dir / "file").string() +
                                   ": Not a directory (os error 20)");
}

TEST(CreateSheetFile, AFailedWriteNamesTheSheet) {
    TempDir dir;
    fs::create_directory(dir / "sheets");
    // The writer's next temporary file name, taken by a folder.
    fs::create_directory(dir / "sheets" /
                         temporary_file_name("Untitled.txt", ::getpid(), next_atomic_write_counter()));
    // The blocked name depends on the process id and the write counter, so no other atomic write
    // may come between computing it and this call. The temporary file then cannot be opened, and
    // the message names the sheet, not the temporary file.
    auto refused = create_sheet_file(dir / "sheets", "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Couldn't create “Untitled”: Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(dir / "sheets" / "Untitled.txt"));
}

// ---- renaming ----

TEST(RenameSheetFile, NameChecksInOrder) {
    // 251 bytes plus the 4 of ".txt" make 255, the usual limit for a file name on Linux. The limit
    // counts bytes: 250 letters and "é" are 251 characters but 252 bytes, and are refused.
    const std::string letters_251(251, 'x');
    // Rows that break two rules fix the order: ".a/b" gets the message about "/", not the one
    // about the dot, and "  .a" shows that trimming comes before the dot check. "a\b" passes the
    // name rules and is stopped by the id check, hence its different wording. The literal with
    // \x7f is split in two because the "b" would otherwise be read as another hex digit.
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"", "A sheet needs a name"},
        {"   ", "A sheet needs a name"},
        {"\u3000\u00a0", "A sheet needs a name"},
        {".a/b", "Sheet names can't contain / or :"},
        {"a:b", "Sheet names can't contain / or :"},
        {".a", "Sheet names can't start with a dot"},
        {"  .a", "Sheet names can't start with a dot"},
        {"a\tb", "Sheet names can't contain line breaks or control characters"},
        {"a\nb", "Sheet names can't contain line breaks or control characters"},
        {"a\x7f" "b", "Sheet names can't contain line breaks or control characters"},
        {"a\u0085b", "Sheet names can't contain line breaks or control characters"},
        {"a\u009fb", "Sheet names can't contain line breaks or control characters"},
        // Separators and bidirectional controls let a name spoof its order and extension.
        {"a\u2028b", "Sheet names can't contain line breaks or control characters"},
        {"a\u2029b", "Sheet names can't contain line breaks or control characters"},
        {"\u202aab", "Sheet names can't contain line breaks or control characters"},
        {"evil\u202etxt.exe", "Sheet names can't contain line breaks or control characters"},
        {"a\u2066b", "Sheet names can't contain line breaks or control characters"},
        {"a\u2069b", "Sheet names can't contain line breaks or control characters"},
        {letters_251 + "x", "That name is too long"},
        {std::string(250, 'x') + "é", "That name is too long"},  // 252 bytes
        {"a\\b", "“a\\b” isn't a valid sheet id"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_sheet(dir.path(), "budget.txt", "kept");
        auto result = rename_sheet_file(dir.path(), "budget", c.name);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        EXPECT_EQ(read_file(dir / "budget.txt"), "kept");
    }
}

// Trimming covers Unicode spaces and line feeds and runs before the control character check, so
// "Plan B\n" is accepted although a feed inside a name is refused. A no-break space between
// letters is kept.
TEST(RenameSheetFile, TrimsAndAcceptsTheLongestName) {
    const std::string longest(251, 'x');
    const struct {
        std::string typed;
        std::string id;
    } cases[] = {{"  Budget  ", "Budget"}, {"\u2003Plan B\n", "Plan B"}, {longest, longest}, {"a\u00a0b", "a\u00a0b"},
                   // The neighbours of the refused ranges are letters and spaces of their own.
                   {"a\u2027b", "a\u2027b"}, {"a\u202fb", "a\u202fb"}, {"a\u2065b", "a\u2065b"}, {"a\u206ab", "a\u206ab"}};
    for (const auto& c : cases) {
        TempDir dir;
        write_sheet(dir.path(), "old.txt", "rent\nfood");
        auto entry = rename_sheet_file(dir.path(), "old", c.typed);
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_EQ(entry->id, c.id);
        EXPECT_EQ(entry->name, c.id);
        // "rent\nfood" has one feed and a trailing piece, so the entry returned for the new name
        // counts 2 lines.
        EXPECT_EQ(entry->lines, 2u);
        EXPECT_EQ(read_file(dir / (c.id + ".txt")), "rent\nfood");
        EXPECT_FALSE(fs::exists(dir / "old.txt"));
    }
}

TEST(RenameSheetFile, TheOldSheetMustBeARegularFile) {
    TempDir dir;
    TempDir outside;
    write_file(outside / "x.txt", "x");
    fs::create_directory(dir / "Folder.txt");
    fs::create_symlink(outside / "x.txt", dir / "Link.txt");
    ASSERT_EQ(::mkfifo((dir / "Fifo.txt").c_str(), 0600), 0);
    // The link points to a regular file, yet it is refused like a missing sheet, because the entry
    // itself must be the regular file.
    for (const char* id : {"missing", "Folder", "Link", "Fifo"}) {
        auto result = rename_sheet_file(dir.path(), id, "New");
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error(), "There's no sheet called “" + std::string(id) + "”");
    }
    // A refused id keeps its own message and is not reported as a missing sheet.
    EXPECT_EQ(rename_sheet_file(dir.path(), "a/b", "New").error(), "“a/b” isn't a valid sheet id");
    EXPECT_TRUE(fs::is_symlink(dir / "Link.txt"));
    EXPECT_FALSE(fs::exists(dir / "New.txt"));
}

TEST(RenameSheetFile, DuplicatesIgnoreCaseButNotTheSheetItself) {
    TempDir dir;
    write_sheet(dir.path(), "a.txt", "a");
    write_sheet(dir.path(), "b.txt", "b");
    // "B" collides with "b" when case is ignored, and the message quotes the name as it was typed,
    // not the existing one.
    auto taken = rename_sheet_file(dir.path(), "a", "B");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "There's already a sheet called “B”");
    EXPECT_EQ(read_file(dir / "b.txt"), "b");
    EXPECT_EQ(read_file(dir / "a.txt"), "a");

    // The one name equal to "A" ignoring case belongs to the sheet being renamed, so it must not
    // count as a duplicate. The listing below shows that "a" is gone and not merely joined by "A".
    auto case_only = rename_sheet_file(dir.path(), "a", "A");
    ASSERT_TRUE(case_only) << case_only.error();
    EXPECT_EQ(case_only->id, "A");
    EXPECT_EQ(read_file(dir / "A.txt"), "a");
    EXPECT_EQ(listed_ids(dir.path()), (std::vector<std::string>{"A", "b"}));
}

TEST(RenameSheetFile, TheSameNameTouchesNothing) {
    TempDir dir;
    write_sheet(dir.path(), "Budget.txt", "x\n", 1'600'000'000);
    const ino_t before = inode_of(dir / "Budget.txt");
    // After trimming, the new name equals the id, so there is nothing to move. The same inode
    // rules out a fresh copy, and the old time in the entry rules out a rewrite in place.
    auto entry = rename_sheet_file(dir.path(), "Budget", " Budget ");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(*entry, (SheetEntry{"Budget", "Budget", 1, 1'600'000'000'000}));
    EXPECT_EQ(inode_of(dir / "Budget.txt"), before);
}

// A case-sensitive file system holds both; the rename that only changes case must not
// let one overwrite the other.
TEST(RenameSheetFile, NeverReplacesAnotherFileOfTheNewName) {
    TempDir dir;
    write_sheet(dir.path(), "budget.txt", "lower");
    write_sheet(dir.path(), "Budget.txt", "upper");
    auto result = rename_sheet_file(dir.path(), "budget", "Budget");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "There's already a sheet called “Budget”");
    EXPECT_EQ(read_file(dir / "budget.txt"), "lower");
    EXPECT_EQ(read_file(dir / "Budget.txt"), "upper");

    // Files the listing leaves out are not replaced either.
    write_sheet(dir.path(), "Latin.txt", "caf\xe9");
    fs::create_symlink("/dev/null", dir / "Null.txt");
    // The messages differ by where the clash is found. "Budget" above is a listed sheet, so it is
    // reported as a duplicate. "Latin" and "Null" are not in the listing, so the clash is with a
    // file in the folder, and the message names that file.
    for (const char* name : {"Latin", "Null"}) {
        auto refused = rename_sheet_file(dir.path(), "budget", name);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), "Couldn't rename “budget”: a file named “" + std::string(name) +
                                       ".txt” is already in the sheets folder");
    }
    EXPECT_EQ(read_file(dir / "Latin.txt"), "caf\xe9");
    EXPECT_TRUE(fs::is_symlink(dir / "Null.txt"));
    EXPECT_EQ(read_file(dir / "budget.txt"), "lower");
}

// Two hard links whose names differ in case look, to the rename, like one file on a file
// system that ignores case; the hidden-name route must still keep both names.
TEST(RenameSheetFile, TwoLinkedNamesDifferingInCaseAreBothKept) {
    TempDir dir;
    write_sheet(dir.path(), "notes.txt", "n");
    // A hard link gives both names the same inode, so comparing inodes alone would take them for
    // one file under two spellings.
    ASSERT_EQ(::link((dir / "notes.txt").c_str(), (dir / "Notes.txt").c_str()), 0);
    auto result = rename_sheet_file(dir.path(), "notes", "Notes");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "There's already a sheet called “Notes”");
    EXPECT_EQ(read_file(dir / "notes.txt"), "n");
    EXPECT_EQ(read_file(dir / "Notes.txt"), "n");
    // The exact list also shows that no hidden name from the attempt is left in the folder.
    EXPECT_EQ(testing_support::names_in(dir.path()), (std::vector<std::string>{"Notes.txt", "notes.txt"}));
}

TEST(RenameSheetFile, AFolderThatCannotBeListedIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempDir dir;
    write_sheet(dir.path(), "a.txt", "a");
    // Mode 0300 allows writing and reaching files by name but not reading the folder. The old
    // sheet can still be found, so the failure comes from listing the folder to look for
    // duplicates.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0300), 0);  // names reachable, folder not listable
    auto result = rename_sheet_file(dir.path(), "a", "b");
    ::chmod(dir.path().c_str(), 0700);
    // The mode is put back before this line because a failed ASSERT leaves the test at once, which
    // would keep the folder at 0300.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn't read the sheets folder " + dir.path().string() +
                                  ": Permission denied (os error 13)");
    EXPECT_EQ(read_file(dir / "a.txt"), "a");
}

// The stand-in for file systems that refuse RENAME_NOREPLACE.
TEST(RenameByLinking, MovesButNeverReplaces) {
    TempDir dir;
    write_file(dir / "a", "a");
    write_file(dir / "b", "b");
    // The result is the error number itself, or 0 on success. Making a hard link fails with EEXIST
    // when the target name exists, which is what protects "b"; the old name goes away only after
    // the link has succeeded.
    EXPECT_EQ(rename_by_linking(AT_FDCWD, (dir / "a").c_str(), AT_FDCWD, (dir / "b").c_str()), EEXIST);
    EXPECT_EQ(read_file(dir / "a"), "a");
    EXPECT_EQ(read_file(dir / "b"), "b");
    EXPECT_EQ(rename_by_linking(AT_FDCWD, (dir / "a").c_str(), AT_FDCWD, (dir / "c").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read_file(dir / "c"), "a");
    // The general call must keep the same contract whichever way the file system lets it move the
    // file.
    EXPECT_EQ(rename_without_replacing(AT_FDCWD, (dir / "c").c_str(), AT_FDCWD, (dir / "b").c_str()), EEXIST);
    EXPECT_EQ(read_file(dir / "b"), "b");
}

// ---- the trash ----

// GLib reads HOME and XDG_DATA_HOME once and keeps them, so each trash runs in a child
// process with both pointing into `home`, on the same file system as the sheets folder.
std::string trash_in_child(const fs::path& home, const fs::path& folder, const std::string& id) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    // The variables are set in the child alone, so the test process keeps its own environment and
    // later trashes can use another home.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        // The child sends its answer through the pipe and leaves by _exit. Returning from here
        // would run the remaining tests a second time in the child and clear temporary folders the
        // parent still uses.
        auto result = trash_sheet(folder, id);
        const std::string answer = result ? "ok" : result.error();
        (void)!::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[4096];
    // The loop ends when no write end is open, so the parent has to close its own copy first or it
    // would wait forever. Reading comes before waitpid, so an answer larger than the pipe's buffer
    // cannot block both processes.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    // The status is collected to reap the child but not examined. A child that dies early gives an
    // empty answer, which matches none of the texts the tests expect.
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

TEST(TrashSheet, MovesTheFileToTheFreedesktopTrash) {
    TempDir home;
    const fs::path folder = home / "sheets";
    write_sheet(folder, "Budget.txt", "rent\n");
    write_sheet(folder, "Other.txt", "other");

    EXPECT_EQ(trash_in_child(home.path(), folder, "Budget"), "ok");
    EXPECT_FALSE(fs::exists(folder / "Budget.txt"));
    // The trash keeps the file under "files" and a record of where it came from under "info", with
    // ".trashinfo" added to the name. Both must be there for a file manager to restore the sheet.
    EXPECT_EQ(read_file(home / "data" / "Trash" / "files" / "Budget.txt"), "rent\n");
    const std::string info = read_file(home / "data" / "Trash" / "info" / "Budget.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Budget.txt"), std::string::npos) << info;
    EXPECT_EQ(read_file(folder / "Other.txt"), "other");
}

TEST(TrashSheet, AFolderReachedThroughALinkIsResolved) {
    TempDir home;
    write_sheet(home / "real", "Budget.txt", "x");
    // Links are refused for the sheet file itself, but the sheets folder may be reached through
    // one. The file has to leave the real folder.
    fs::create_directory_symlink(home / "real", home / "sheets");
    EXPECT_EQ(trash_in_child(home.path(), home / "sheets", "Budget"), "ok");
    EXPECT_FALSE(fs::exists(home / "real" / "Budget.txt"));
    EXPECT_TRUE(fs::exists(home / "data" / "Trash" / "files" / "Budget.txt"));
}

// Linux calls the place the Trash; the file stays where it was.
TEST(TrashSheet, ATrashThatCannotBeMadeSaysSoAndKeepsTheFile) {
    TempDir home;
    const fs::path folder = home / "sheets";
    write_sheet(folder, "Budget.txt", "rent\n");
    // With a plain file in place of the data folder, the trash folders below it cannot be created.
    write_file(home / "data", "a file where the data folder belongs");
    const std::string answer = trash_in_child(home.path(), folder, "Budget");
    // Only the beginning is compared, because the reason after the colon comes from the system.
    EXPECT_TRUE(answer.starts_with("Couldn't move “Budget” to the Trash: ")) << answer;
    EXPECT_EQ(read_file(folder / "Budget.txt"), "rent\n");
}

// A link in the folder is no sheet: neither it nor what it points to is trashed.
TEST(TrashSheet, NeverActsOnWhatALinkPointsTo) {
    TempDir home;
    const fs::path folder = home / "sheets";
    write_file(home / "private" / "keys.txt", "secret");
    fs::create_directories(folder);
    fs::create_symlink(home / "private" / "keys.txt", folder / "Keys.txt");
    fs::create_directory(folder / "Folder.txt");
    for (const char* id : {"Keys", "Folder", "missing"})
        EXPECT_EQ(trash_in_child(home.path(), folder, id), "There's no sheet called “" + std::string(id) + "”");
    // From the sheets folder this id would lead to the existing regular file private/keys.txt, so
    // the check of the id has to stop it; a check for a regular file would let it pass.
    EXPECT_EQ(trash_in_child(home.path(), folder, "../private/keys"), "“../private/keys” isn't a valid sheet id");
    EXPECT_EQ(read_file(home / "private" / "keys.txt"), "secret");
    EXPECT_TRUE(fs::is_symlink(folder / "Keys.txt"));
    EXPECT_TRUE(fs::is_directory(folder / "Folder.txt"));
    // None of the four calls got as far as creating the trash folder.
    EXPECT_FALSE(fs::exists(home / "data" / "Trash" / "files"));
}

// ---- JSON ----

TEST(SheetJson, CompactObjectsInKeyOrder) {
    const SheetEntry budget{"Budget", "Budget", 2, 1'700'000'000'123};
    const SheetEntry quoted{"say \"hi\" ✓", "say \"hi\" ✓", 0, 0};
    EXPECT_EQ(sheet_entry_json(budget), R"({"id":"Budget","name":"Budget","lines":2,"modified":1700000000123})");
    EXPECT_EQ(sheet_list_json({budget, quoted}),
              R"([{"id":"Budget","name":"Budget","lines":2,"modified":1700000000123},)"
              R"({"id":"say \"hi\" ✓","name":"say \"hi\" ✓","lines":0,"modified":0}])");
    EXPECT_EQ(sheet_list_json({}), "[]");
    EXPECT_EQ(optional_sheet_entry_json(std::nullopt), "null");
    EXPECT_EQ(optional_sheet_entry_json(budget), sheet_entry_json(budget));
    // The largest value must keep its 20 digits. Passing it through a double would round it to
    // 18446744073709551616.
    const SheetEntry largest{"x", "x", UINT64_MAX, UINT64_MAX};
    EXPECT_EQ(sheet_entry_json(largest),
              R"({"id":"x","name":"x","lines":18446744073709551615,"modified":18446744073709551615})");
}

}  // namespace
}  // namespace pellan
