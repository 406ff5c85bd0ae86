// Semantic versions: what reads as one, and the order that decides whether a release is newer.
#include "app/src/updates/semver.h"

#include <gtest/gtest.h>

namespace pellan::updater {
namespace {

TEST(SemVer, ReadsTheGrammarStrictly) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"1.2.3", true},
        {"0.0.0", true},
        {"1.2.3-rc.1", true},
        {"1.2.3-rc-1.x", true},
        {"1.2.3+build.007", true},  // build numbers may have leading zeros
        {"1.2.3-alpha+001", true},
        {"18446744073709551615.0.0", true},
        {"18446744073709551616.0.0", false},  // past 64 bits
        {"1.2", false},
        {"1.2.3.4", false},
        {"01.2.3", false},
        {"1.2.3-01", false},  // a numeric pre-release identifier with a leading zero
        {"1.2.3-", false},
        {"1.2.3-a..b", false},
        {"1.2.3+", false},
        {"1.2.3-a_b", false},
        {" 1.2.3", false},
        {"1.2.3 ", false},
        {"v1.2.3", false},
        {"", false},
        {"1.2.-3", false},
        {"+1.2.3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
    }
}

TEST(SemVer, KeepsEveryPart) {
    auto v = parse_semver("10.20.30-rc.1+linux.7");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 10u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 30u);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"linux", "7"}));
}

TEST(SemVer, ReleaseVersionsMayLeadWithVs) {
    EXPECT_EQ(parse_release_version("v1.2.3"), parse_semver("1.2.3"));
    EXPECT_EQ(parse_release_version("vv1.2.3"), parse_semver("1.2.3"));
    EXPECT_FALSE(parse_release_version("v"));
    EXPECT_FALSE(parse_release_version("V1.2.3"));
}

TEST(SemVer, OrdersByPrecedence) {
    // Each is lower than the next, as in the semver document's own example chain.
    const char* ascending[] = {
        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
        "1.0.1",        "1.1.0",         "1.10.0",           "2.0.0",
        "10.0.0",
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto a = parse_semver(ascending[i]);
        auto b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(precedence(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_EQ(precedence(*b, *a), std::strong_ordering::greater) << ascending[i + 1] << " > " << ascending[i];
    }
}

TEST(SemVer, BuildMetadataDoesNotMakeAVersionNewer) {
    auto a = parse_semver("1.0.0+a");
    auto b = parse_semver("1.0.0+b");
    EXPECT_EQ(precedence(*a, *b), std::strong_ordering::equal);
    EXPECT_NE(*a, *b);  // but they are not the same version text
}

}  // namespace
}  // namespace pellan::updater
