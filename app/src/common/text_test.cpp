/*
 * Pins down the text helpers with byte strings picked at the edges of their rules: truncated,
 * overlong and surrogate sequences, cuts inside a character, and look-alikes of white space. The
 * tests compare exact return values and share no fixture, so their order does not matter. The last
 * one captures standard error instead, since the helper it calls returns nothing.
 */
#include "app/src/common/text.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace pellan {
namespace {

TEST(Utf8, ValidAndInvalid) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},              // é
        {"\xE2\x80\xAF", true},          // U+202F
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xC3", false},                 // truncated
        {"\xC0\xAF", false},             // overlong
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // past U+10FFFF
        {"\xFF", false},
        {"a\x80", false},
    };
    // The streamed bytes name the failing row, and EXPECT lets the remaining rows run.
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    EXPECT_EQ(lossy_utf8("abc"), "abc");
    // The literal is split because a hex escape takes every hex digit after it, and `b` is one.
    EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\uFFFD" "b");
    EXPECT_EQ(lossy_utf8("\xE2\x80"), "\uFFFD");            // one truncated sequence, one mark
    EXPECT_EQ(lossy_utf8("\xE2\x80z"), "\uFFFDz");
    EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\uFFFD\uFFFD");      // C0 never starts a sequence
    // After ED only 80 to 9F may follow, so ED stands alone and the two stray continuation bytes
    // get a mark each.
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(lossy_utf8("\xF0\x9F\x98"), "\uFFFD");
}

TEST(Utf8, PrefixEndsAtABoundary) {
    EXPECT_EQ(utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(utf8_prefix("abc", 2), "ab");
    EXPECT_EQ(utf8_prefix("a\xC3\xA9", 2), "a");           // never half of é
    EXPECT_EQ(utf8_prefix("a\xC3\xA9", 3), "a\xC3\xA9");
    EXPECT_EQ(utf8_prefix("\xF0\x9F\x98\x80", 3), "");
    EXPECT_EQ(utf8_prefix("x\xF0\x9F\x98\x80", 4), "x");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space("  Control+K \t"), "Control+K");
    EXPECT_EQ(trim_white_space("\u00A0\u3000x\u2028\u202F"), "x");
    EXPECT_EQ(trim_white_space(" \n\r\u0085 "), "");
    EXPECT_EQ(trim_white_space("a b"), "a b");
    EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero width space is not White_Space
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
    EXPECT_EQ(trim_white_space(""), "");
}

TEST(Texts, AsciiCaseAndErrors) {
    EXPECT_TRUE(ascii_iequals("Control", "cONTROL"));
    EXPECT_FALSE(ascii_iequals("Control", "Contro"));
    EXPECT_FALSE(ascii_iequals("\xC3\xA9", "\xC3\x89"));  // é and É differ: ASCII only
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(path_text(std::filesystem::path("/tmp/a\xFF" "b")), "/tmp/a\uFFFD" "b");
}

TEST(Texts, ErrorLineIsOneLine) {
    // The capture must begin before the call, and fetching the text ends it.
    testing::internal::CaptureStderr();
    print_error_line("could not watch /x: gone");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pellan: could not watch /x: gone\n");
}

}  // namespace
}  // namespace pellan
