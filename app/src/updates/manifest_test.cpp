// Reading the update manifest: the fields it must have, what is left alone, and that
// untrusted text stays data.
#include "app/src/updates/manifest.h"

#include <gtest/gtest.h>

namespace pellan::updater {
namespace {

// Builds manifests as JSON text around this build's own platform key and checks what parse_release
// makes of them. One test reads every field of a full release, a table goes through accepted and
// refused shapes, and the last two feed it hostile input: extreme nesting and control characters
// in the version. Because the key comes from platform_key and parse_release defaults to the same
// one, the tests hold on each supported processor.
const char* const entry = R"({"url": "https://updates.example.org/p.tar.gz", "signature": "c2ln"})";

// The head goes in as raw members without braces, and a comma follows it, so it must hold at least
// one member for the result to be valid JSON.
std::string with_platforms(const std::string& head, const std::string& platforms) {
    return "{" + head + R"(, "platforms": )" + platforms + "}";
}

// `"<this build's key>": value`, an entry of the platforms object.
std::string our(const std::string& value) { return "\"" + std::string(platform_key) + "\": " + value; }

TEST(Manifest, ReadsARelease) {
    auto release = parse_release(
        with_platforms(R"("version": "v1.3.0-rc.2", "notes": "Línea\n\"two\"", "pub_date": "2025-03-01T12:00:00Z")",
                       "{" + our(entry) + "}"));
    // This has to be an assertion that ends the test, since the lines below dereference the
    // release.
    ASSERT_TRUE(release) << release.error().description;
    EXPECT_EQ(release->version, "v1.3.0-rc.2");  // the text as announced, its "v" included
    // The expected value is parsed without the "v", which shows that the prefix stays in the text
    // but plays no part in the comparable version.
    EXPECT_EQ(release->semver, *parse_semver("1.3.0-rc.2"));
    EXPECT_EQ(release->notes, "Línea\n\"two\"");
    EXPECT_EQ(release->pub_date, "2025-03-01T12:00:00Z");
    ASSERT_TRUE(release->download);
    EXPECT_EQ(release->download->url, "https://updates.example.org/p.tar.gz");
    EXPECT_EQ(release->download->signature, "c2ln");
}

TEST(Manifest, ChecksOnlyItsOwnFieldsAndItsOwnPlatform) {
    struct Case {
        const char* name;
        std::string json;
        bool ok;
        // Left empty in the rows that succeed; a refused row names the kind it must fail with.
        std::optional<ErrorKind> kind;
    };
    const std::string ours = "{" + our(entry) + "}";
    // Each refused row departs from a good manifest in one respect, so the failure can be traced
    // to it. The overlong version is "1.3.0-" plus 300 letters, 306 bytes: its form is a valid
    // pre-release, so only the limit of 256 refuses it. The row with trailing text relies on the
    // parser demanding that the whole input be one JSON value.
    const Case cases[] = {
        {"notes and date may be absent", with_platforms(R"("version": "1.3.0")", ours), true, {}},
        {"notes and date may be null",
         with_platforms(R"("version": "1.3.0", "notes": null, "pub_date": null)", ours),
         true,
         {}},
        {"unknown members are ignored", with_platforms(R"("version": "1.3.0", "extra": [1, {}])", ours), true, {}},
        {"other platforms are not examined",
         with_platforms(R"("version": "1.3.0")",
                        R"({"darwin-aarch64": 7, )" + our(entry) + "}"),
         true,
         {}},
        {"no entry for us is a release without a download",
         with_platforms(R"("version": "1.3.0")", R"({"windows-x86_64": {}})"),
         true,
         {}},
        {"version missing", with_platforms(R"("notes": "x")", ours), false, ErrorKind::Json},
        {"version not text", with_platforms(R"("version": 130)", ours), false, ErrorKind::Json},
        {"version not semantic", with_platforms(R"("version": "1.3")", ours), false, ErrorKind::Version},
        {"version far too long", with_platforms(R"("version": "1.3.0-)" + std::string(300, 'a') + "\"", ours), false,
         ErrorKind::Version},
        {"notes not text", with_platforms(R"("version": "1.3.0", "notes": ["a"])", ours), false, ErrorKind::Json},
        {"date not text", with_platforms(R"("version": "1.3.0", "pub_date": 20250301)", ours), false, ErrorKind::Json},
        {"platforms missing", R"({"version": "1.3.0"})", false, ErrorKind::Json},
        {"platforms not an object", with_platforms(R"("version": "1.3.0")", "[]"), false, ErrorKind::Json},
        {"our entry not an object", with_platforms(R"("version": "1.3.0")", "{" + our(R"("x")") + "}"), false,
         ErrorKind::Json},
        {"our entry without a signature",
         with_platforms(R"("version": "1.3.0")", "{" + our(R"({"url": "https://a.example/p"})") + "}"), false,
         ErrorKind::Json},
        {"our entry with an http url",
         with_platforms(R"("version": "1.3.0")",
                        "{" + our(R"({"url": "http://a.example/p", "signature": "c2ln"})") + "}"),
         false, ErrorKind::Json},
        {"invalid UTF-8 in notes", with_platforms("\"version\": \"1.3.0\", \"notes\": \"\xff\"", ours), false,
         ErrorKind::Json},
        {"trailing garbage", with_platforms(R"("version": "1.3.0")", ours) + " x", false, ErrorKind::Json},
    };
    for (const auto& c : cases) {
        auto release = parse_release(c.json);
        EXPECT_EQ(release.has_value(), c.ok) << c.name << (release ? "" : ": " + release.error().description);
        // An error exists only when parsing failed. A row that wrongly succeeds has already been
        // reported by the line above, and the loop goes on to the remaining rows.
        if (!release && c.kind) {
            EXPECT_EQ(release.error().kind, *c.kind) << c.name;
        }
    }
}

TEST(Manifest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // Nothing closes these brackets, so the parser meets the end of the input 200,000 levels deep
    // and reports a syntax error.
    std::string deep(200'000, '[');
    auto release = parse_release(deep);
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().kind, ErrorKind::Json);
    // This text is well-formed JSON, so it gets past the parser: a value nested 100,000 deep is
    // built and destroyed, and the refusal comes from the top level being an array.
    std::string closed = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_FALSE(parse_release(closed));
}

TEST(Manifest, UntrustedTextInDescriptionsIsPrintableAndShort) {
    // The doubled backslashes leave JSON escapes in the text, so the parser accepts it and decodes
    // them into a real escape character and newline. The version is then 108 bytes, under the
    // length limit, and fails on its form, which brings it into the error description.
    auto release =
        parse_release(with_platforms("\"version\": \"1.\\u001b[31m\\n" + std::string(100, 'x') + "\"", "{}"));
    ASSERT_FALSE(release);
    const auto& text = release.error().description;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The fixed words take 58 bytes and the shortened version at most 67, 125 together; the full
    // 108-byte version would make 166 and break the bound.
    EXPECT_LT(text.size(), 140u);
}

}  // namespace
}  // namespace pellan::updater
