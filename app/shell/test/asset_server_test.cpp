// Serving embedded assets: keys, fallbacks, content types and the page policy.
#include "app/shell/asset_server.h"

#include <gtest/gtest.h>

#include <map>

using namespace pellan::shell;

namespace {

// Checks how a request path becomes an asset key, a content type and an html flag, and how script
// hashes enter a page's policy. serve_asset gets its assets through lookup, which reads this fixed
// table, so the expected keys in the cases must match entries here. The policy cases need no
// assets: they compare the text policy_for_page returns.
const std::map<std::string, std::string, std::less<>> files = {
    {"/index.html", "main page"},
    {"/settings.html", "settings page"},
    {"/quick.html", "quick page"},
    {"/docs/index.html", "docs page"},
    {"/assets/app-1a2B3c4D.js", "script"},
    {"/assets/font-00000000.woff2", "font"},
    {"/a b.css", "spaced"},
};

// std::less<> on the map lets find take the string_view without building a string. An empty
// optional means a miss, and misses are what drive the fallbacks.
std::optional<std::string> lookup(std::string_view key) {
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// "/settings" is found by adding .html and "/docs" through the index.html below it; a path that
// matches nothing ends at the main page. Doubled and trailing slashes do not count.
TEST(AssetServer, PathsAnswerWithTheirKeyOrAFallback) {
    struct Case {
        const char* path;
        const char* key;
        const char* type;
    } cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/settings", "/settings.html", "text/html"},
        {"/quick.html/", "/quick.html", "text/html"},
        {"/quick/", "/quick.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"//assets//app-1a2B3c4D.js", "/assets/app-1a2B3c4D.js", "text/javascript"},
        {"/assets/app-1a2b3c4d.js", "/index.html", "text/html"},  // keys are case-sensitive
        {"/assets/missing-00000000.js", "/index.html", "text/html"},
        {"/assets/font-00000000.woff2", "/assets/font-00000000.woff2", "font/woff2"},
        {"/a%20b.css", "/a b.css", "text/css"},
        {"/a%2", "/index.html", "text/html"},  // a broken escape stays literal
        {"/../index.html", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto served = serve_asset(c.path, lookup);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(served->content_type, c.type) << c.path;
        EXPECT_EQ(served->html, std::string_view(c.type) == "text/html") << c.path;
    }
}

TEST(AssetServer, NothingAnswersWithoutAMainPage) {
    // The main page is the last fallback, so with every key missing even its own path gets no
    // answer.
    auto empty = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_FALSE(serve_asset("/index.html", empty));
    EXPECT_FALSE(serve_asset("/x", AssetLookup{}));
}

// With no hashes a policy lacking script-src stays as it is; with one, a script-src of 'self' and
// the hash is added. Directive names match in either case but as a whole, so script-src-elem is
// left alone.
TEST(AssetServer, PolicyExtendsScriptSrcOnly) {
    struct Case {
        const char* policy;
        std::vector<std::string> hashes;
        const char* expected;
    } cases[] = {
        {"default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'",
         {"'sha256-A'", "'sha256-B'"},
         "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'unsafe-inline'"},
        {"script-src 'self'", {}, "script-src 'self'"},
        {" default-src 'self' ;; SCRIPT-SRC 'self' ", {"'sha256-A'"}, "default-src 'self'; SCRIPT-SRC 'self' 'sha256-A'"},
        {"default-src 'self'", {"'sha256-A'"}, "default-src 'self'; script-src 'self' 'sha256-A'"},
        {"script-src-elem 'self'; style-src 'unsafe-inline'", {},
         "script-src-elem 'self'; style-src 'unsafe-inline'"},
    };
    for (const auto& c : cases) EXPECT_EQ(policy_for_page(c.policy, c.hashes), c.expected) << c.policy;
}
