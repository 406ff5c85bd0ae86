// The configuration's values where a wrong one would show: the main window, the pages'
// policy, the updater's endpoint and key, the icons, and the context thread.
#include "app/config/app_config.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>

#include "app/config/app_context.h"

namespace pellan {
namespace {

// Pins the values that app_config() returns, then checks that a context built from them carries
// the same identity. Each test asks for a configuration of its own, so the tests share no state
// and can run in any order. decode_base64 serves the updater key test twice, first for the whole
// key file and then for the key line inside it. It answers bad input with a fixed text in place of
// an error, so the check that follows fails.
std::string decode_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return "(not base64)";
    out.resize(size);
    return out;
}

TEST(AppConfig, TheMainWindowIsTheOnlyOneTheShellCreates) {
    const AppConfig config = app_config();
    ASSERT_EQ(config.windows.size(), 1u);
    const WindowConfig& w = config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_TRUE(w.create);
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Pellan");
    EXPECT_EQ(w.width, 1100);
    EXPECT_EQ(w.height, 720);
    // The minimums are optionals, and an empty optional never equals a number, so these two lines
    // also prove that the minimums are set.
    EXPECT_EQ(w.min_width, 560);
    EXPECT_EQ(w.min_height, 360);
    EXPECT_FALSE(w.max_width || w.max_height || w.position || w.theme);
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.visible);  // start-up decides whether to show it
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.shadow);
    EXPECT_TRUE(w.focus && w.focusable && w.drag_drop_enabled);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.always_on_bottom ||
                 w.skip_taskbar || w.visible_on_all_workspaces || w.content_protected);
}

TEST(AppConfig, IdentityNamesTheFoldersAndTheVersionTheUpdaterCompares) {
    const Identity id = app_config().identity;
    EXPECT_EQ(id.product_name, "Pellan");
    // The version comes from the build settings, so this literal has to change with them, as does
    // the one in the context test.
    EXPECT_EQ(id.version, "0.2.0");
    EXPECT_EQ(id.identifier, "app.pellan.pellan");
    EXPECT_EQ(id.authors, "");
    EXPECT_NE(id.description.find("Pellan"), std::string::npos);
}

TEST(AppConfig, ThePagesMayConnectOnlyToTheBridgeAndLoadOnlyTheirOwnFiles) {
    const AppConfig config = app_config();
    EXPECT_EQ(config.security.production.header(),
              "base-uri 'none'; connect-src 'none'; default-src 'self'; "
              "font-src 'self' data:; form-action 'none'; img-src 'self' data:; object-src 'none'; "
              "script-src 'self'; style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(config.security.unextended_directives, std::vector<std::string>{"style-src"});
    // Development differs only by the development server's socket, for its live reload.
    ContentSecurityPolicy dev = config.security.development;
    // connect-src is second in the list page_policy builds; checking the name first stops the test
    // if that order changes, before index 1 is overwritten below.
    ASSERT_EQ(dev.directives[1].name, "connect-src");
    EXPECT_EQ(dev.directives[1].sources, std::vector<std::string>{"ws://localhost:1420"});
    // With the one expected difference set back to the production value, equal headers prove that
    // the remaining directives match in content and order.
    dev.directives[1].sources = {"'none'"};
    EXPECT_EQ(dev.header(), config.security.production.header());
}

TEST(AppConfig, AReleaseBuildNeverLoadsPagesFromTheNetwork) {
    const AppConfig config = app_config();
#ifdef PELLAN_EXPECT_DEV_SERVER
    EXPECT_EQ(config.frontend.dev_url, "http://localhost:1420/");
    // Comparing addresses shows which member page_policy() returned a reference to, which equal
    // text could not.
    EXPECT_EQ(&config.page_policy(), &config.security.development);
#else
    EXPECT_EQ(config.frontend.dev_url, std::nullopt);
    EXPECT_EQ(&config.page_policy(), &config.security.production);
#endif
}

TEST(AppConfig, EveryPlatformAsksTheSameManifestOverHttps) {
    const UpdaterConfig updater = app_config().updater;
    ASSERT_EQ(updater.endpoints.size(), 1u);
    const std::string_view url = updater.endpoints[0];
    ASSERT_TRUE(url.starts_with("https://") && url.ends_with("/pellan/latest.json")) << url;
    // Cuts 8 characters of scheme and 19 of path, so a 40-character URL leaves a host of 13.
    const std::string_view host = url.substr(8, url.size() - 8 - std::string_view("/pellan/latest.json").size());
    EXPECT_FALSE(host.empty()) << url;
    EXPECT_EQ(host.find_first_of("/{}?#"), std::string_view::npos) << url;  // no placeholders
    EXPECT_TRUE(updater.require_signed_version);
}

TEST(AppConfig, TheUpdaterKeyIsAWholeMinisignPublicKeyFile) {
    ASSERT_GE(sodium_init(), 0);
    const std::string pubkey = app_config().updater.pubkey;
    // The comment's 39 characters, 16 hex digits, a newline, the 56-character key line and a
    // closing newline make 113 bytes, which base64 writes as 38 groups of 4. Without the closing
    // newline it is 112 bytes and still 152 characters.
    EXPECT_EQ(pubkey.size(), 152u);
    const std::string file = decode_base64(pubkey);
    constexpr std::string_view comment = "untrusted comment: minisign public key ";
    ASSERT_EQ(file.rfind(comment, 0), 0u) << file;
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string key_id = file.substr(comment.size(), newline - comment.size());
    std::string key_line = file.substr(newline + 1);
    if (key_line.ends_with('\n')) key_line.pop_back();
    EXPECT_EQ(key_id.size(), 16u);
    EXPECT_EQ(key_line.size(), 56u);
    // The key line: "Ed", the key id (little-endian, named in the comment) and 32 key bytes.
    const std::string key = decode_base64(key_line);
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    char id[17];
    // The id fills bytes 2 to 9 of the key and is printed from its last byte down: i = 0 writes
    // key[9], i = 7 writes key[2]. Each call's terminator is overwritten by the next pair of
    // digits, and the last one lands in id[16].
    for (int i = 0; i < 8; ++i)
        std::snprintf(id + 2 * i, 3, "%02X", static_cast<unsigned char>(key[9 - i]));
    EXPECT_EQ(std::string(id), key_id);
}

TEST(AppConfig, TheWindowIconIsSixSquarePngImagesFrom16To256Pixels) {
    const auto icon = app_config().icons.window;
    std::vector<std::uint32_t> sizes;
    for (const auto& image : icon) {
        sizes.push_back(image.size);
        // The header checks below read up to byte 23: 8 bytes of signature, 4 of chunk length, 4
        // of chunk type, then width at 16 and height at 20.
        ASSERT_GT(image.png.size(), 24u);
        const std::string head(reinterpret_cast<const char*>(image.png.data()), 24);
        EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
        auto be32 = [&](std::size_t at) {
            return std::uint32_t(image.png[at]) << 24 | std::uint32_t(image.png[at + 1]) << 16 |
                   std::uint32_t(image.png[at + 2]) << 8 | std::uint32_t(image.png[at + 3]);
        };
        EXPECT_EQ(be32(16), image.size);  // IHDR width
        EXPECT_EQ(be32(20), image.size);  // and height
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

TEST(AppContext, TheContextBuiltOnItsOwnThreadCarriesTheEmbeddedPages) {
    auto context = build_app_context_on_thread(PageAssets::embedded());
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->package.name, "Pellan");
    EXPECT_EQ(context->package.version, "0.2.0");
    EXPECT_TRUE(context->assets.asset_bytes("/index.html"));
    EXPECT_FALSE(context->permissions.allowed.empty());
    EXPECT_FALSE(context->permissions.check_own_commands);
}

}  // namespace
}  // namespace pellan
