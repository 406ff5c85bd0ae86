// The configuration as the shell takes it: requests answered from the embedded pages with
// their fallbacks and policy, the permission check, and the main window's description.
#include "app/config/shell_config.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

#include "app/shell/asset_server.h"

namespace pellan {
namespace {

// Builds the start-up context from the embedded pages and turns it into a ShellConfig, anew for
// each test. The tests then use that configuration as the shell would: they call its asset,
// page_script_hashes and check_call functions, partly through serve_asset and policy_for_page, and
// compare the answers with the context or with values worked out here. context must stay declared
// before config, because members are initialised in that order and config is made from context.
class ShellConfigTest : public ::testing::Test {
protected:
    AppContext context = build_app_context(PageAssets::embedded());
    shell::ShellConfig config = shell_config(context);
};

TEST_F(ShellConfigTest, RequestsResolveToEmbeddedFilesThroughTheFallbacks) {
    const auto& assets = context.assets;
    std::string some_script;
    // Takes a script key from the table itself, the last one found, so the test does not depend on
    // a particular file name.
    for (const auto& entry : assets.all_assets())
        if (entry.key.ends_with(".js")) some_script = std::string(entry.key);
    ASSERT_FALSE(some_script.empty());

    const struct {
        std::string path, key, content_type;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/settings", "/settings.html", "text/html"},          // through ".html"
        {"/quick.html/", "/quick.html", "text/html"},          // one trailing "/" dropped
        {"/cheat%73heet.html", "/cheatsheet.html", "text/html"},  // percent-decoded
        {"/assets/missing-12345678.js", "/index.html", "text/html"},  // a missing file: the main page
        {"/INDEX.HTML", "/index.html", "text/html"},           // case matters, so this too ends there
        {some_script, some_script, "text/javascript"},         // module scripts need the script type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto served = shell::serve_asset(c.path, config.asset);
        // Stops the test here on a failure, because the following lines dereference the result.
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->content_type, c.content_type);
        // Comparing the bytes as well shows that the content belongs to the key reported, not just
        // that the name is right.
        EXPECT_EQ(served->body, *assets.asset_bytes(c.key));
    }
}

TEST_F(ShellConfigTest, EveryPageGoesOutWithTheScriptHashesAndAnUntouchedStyleSrc) {
    // sodium_init gives 1 when the library is already initialised, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    std::vector<std::string> script_hashes;
    for (const auto& entry : context.assets.all_assets()) {
        if (!entry.key.ends_with(".js")) continue;
        // Hash what the shell serves, not what the table says.
        const std::string body = shell::serve_asset(entry.key, config.asset)->body;
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
        // The length macro counts the closing zero, which the std::string made from text relies
        // on: 44 characters and the zero for a 32-byte digest.
        char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        script_hashes.push_back("'sha256-" + std::string(text) + "'");
    }
    // Scripts with equal bytes give one hash, and sorting fixes the order. The policy text must
    // list the hashes in this same order, since it is searched for one unbroken string.
    std::sort(script_hashes.begin(), script_hashes.end());
    script_hashes.erase(std::unique(script_hashes.begin(), script_hashes.end()), script_hashes.end());
    std::string script_src = "script-src 'self'";
    for (const auto& h : script_hashes) script_src += " " + h;

    for (std::string page : {"/index.html", "/quick.html", "/settings.html", "/cheatsheet.html"}) {
        SCOPED_TRACE(page);
        const std::string policy = shell::policy_for_page(config.content_security_policy, config.page_script_hashes(page));
        // The closing ";" makes this the whole directive, so an extra hash after the expected ones
        // fails as well as a missing one.
        EXPECT_NE(policy.find(script_src + ";"), std::string::npos) << policy;
        // style-src must carry no hash, because browsers ignore 'unsafe-inline' in a directive
        // that has one.
        EXPECT_TRUE(policy.ends_with("; style-src 'self' 'unsafe-inline'")) << policy;
        EXPECT_NE(policy.find("connect-src 'none';"), std::string::npos) << policy;
    }
}

TEST_F(ShellConfigTest, TheShellsOwnCallsAreExactlyTheGrantedOnes) {
    // A call renamed on either side would be refused to every page.
    const std::vector<std::string_view> offered{
        shell::calls::listen,       shell::calls::write_clipboard,   shell::calls::close_window,
        shell::calls::start_dragging, shell::calls::toggle_maximize, shell::calls::app_version,
        shell::calls::resolve_directory};
    std::vector<std::string_view> granted;
    // The map iterates in key order, so granted is already sorted and only the offered list needs
    // sorting before the comparison.
    for (const auto& [call, grants] : context.permissions.allowed) granted.push_back(call);
    std::vector<std::string_view> sorted_offered = offered;
    std::sort(sorted_offered.begin(), sorted_offered.end());
    EXPECT_EQ(granted, sorted_offered);
}

TEST_F(ShellConfigTest, TheShellsCheckRefusesWithItsOwnText) {
    const shell::CallContext drag{.window = "quick", .call = shell::calls::start_dragging, .shell_call = true};
    // The refusal comes from call_not_allowed_text, so this also holds its wording equal to the
    // shell's own.
    EXPECT_EQ(config.check_call(drag), shell::command_not_allowed(shell::calls::start_dragging));
    const shell::CallContext copy{.window = "main", .call = shell::calls::write_clipboard, .shell_call = true};
    EXPECT_EQ(config.check_call(copy), std::nullopt);
    // local becomes own_origin in the check, so a page from elsewhere is refused even a program
    // command, which the main window's own page could call.
    const shell::CallContext remote{.window = "main", .call = "evaluate", .shell_call = false, .local = false};
    EXPECT_EQ(config.check_call(remote), shell::command_not_allowed("evaluate"));
}

TEST_F(ShellConfigTest, TheShellBuildsTheHiddenCentredMainWindow) {
    // Must hold before windows[0] is read; it also pins the main window as the only one in the
    // configuration.
    ASSERT_EQ(config.windows.size(), 1u);
    const shell::WindowDesc& w = config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Pellan");
    EXPECT_EQ(w.width, 1100);
    EXPECT_EQ(w.height, 720);
    EXPECT_EQ(w.min_width, 560);
    EXPECT_EQ(w.min_height, 360);
    EXPECT_TRUE(w.center && w.create && w.resizable && w.decorations && w.shadow && w.focus);
    // theme is filled in only when the configuration names one, so here it must still be empty.
    EXPECT_FALSE(w.visible || w.transparent || w.always_on_top || w.skip_taskbar || w.theme);
    EXPECT_EQ(config.product_name, "Pellan");
    EXPECT_EQ(config.version, "0.2.0");
    EXPECT_EQ(config.identifier, "app.pellan.pellan");
    EXPECT_TRUE(w.title_from_page);
    ASSERT_EQ(config.window_icons.size(), 6u);
    // A PNG file has these letters in its second to fourth bytes, so this shows that image data
    // arrived in each entry.
    for (const auto& png : config.window_icons) EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace pellan
