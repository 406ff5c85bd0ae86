// The update check against a local HTTPS server: what each answer of the endpoint becomes,
// and how every way of not reaching it ends, with the user's text for each failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/src/updates/messages.h"
#include "app/src/updates/test/test_trust.h"
#include "app/src/updates/test/tls_test_server.h"
#include "app/src/updates/updater.h"

namespace pellan::updater {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAnswer;
using testing::TestAuthority;
using testing::TlsTestServer;

// Expected for the Http and HttpStatus failures in this file, whether a request got no answer or
// was answered with an error status.
const char* const unreachable = "Can't reach the update server";
const char* const not_understood = "The update server sent something Pellan doesn't understand";

// Builds the JSON body of a release. The Windows entry is present in both forms, so
// with_our_platform = false gives a valid release with a platform in it, just not the one this
// build looks up.
std::string manifest(const std::string& version, bool with_our_platform = true) {
    nlohmann::json platforms = {{"windows-x86_64", {{"url", "https://example.invalid/p.msi"}, {"signature", "c2ln"}}}};
    if (with_our_platform) {
        // The version goes into the URL as well: manifest("1.3.0") points at pellan-1.3.0.tar.gz,
        // which AnUpdateCarriesWhatTheDownloadNeeds compares in full.
        platforms[std::string(platform_key)] = {{"url", "https://127.0.0.1/pellan-" + version + ".tar.gz"},
                                     {"signature", "c2lnbmF0dXJl"}};
    }
    // The notes hold a line break and double quotes on purpose: dump() has to escape them, and the
    // check has to bring them back unchanged.
    return nlohmann::json{{"version", version},
                          {"notes", "Faster sums.\nFixes \"prev\"."},
                          {"pub_date", "2025-03-01T12:00:00Z"},
                          {"platforms", platforms}}
        .dump();
}

// Googletest constructs this fixture anew for each test, so every test has its own authority and
// server, and a count of requests starts at none. Within one test the server is shared, so the
// cases of a loop add to the same record.
class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::isolate_network(); }

    // Must stay declared before the server: members are initialized in declaration order, and the
    // server's certificate is issued by this authority.
    TestAuthority authority{"Pellan Test Authority"};
    TlsTestServer server{authority.issue({"IP:127.0.0.1", "DNS:localhost"})};

    // The baseline the tests change: one endpoint, running version 1.2.0, trust in this fixture's
    // authority. The version cases are chosen around that 1.2.0, so changing it changes which of
    // them count as newer.
    UpdaterConfig config_for(const std::string& endpoint) const {
        UpdaterConfig config;
        config.endpoints = {endpoint};
        config.current_version = "1.2.0";
        // A sanitized TLS handshake on a busy machine can take seconds.
        config.client.connect_timeout = 10'000ms;
        config.client.stall_time = 3s;  // a busy machine can pause a healthy transfer for a second
        trust_test_authority(config.client, authority.certificate_pem());
        return config;
    }

    // Folds a refused configuration and a failed check into one result. That leaves three outcomes
    // to tell apart: an error, a value holding no update, and a value holding one.
    Expected<std::optional<Update>, Error> check(const UpdaterConfig& config) const {
        auto updater = Updater::build(config);
        if (!updater) return Unexpected<Error>{updater.error()};
        return updater->check();
    }

    Expected<std::optional<Update>, Error> check(const std::string& endpoint) const {
        return check(config_for(endpoint));
    }

    // Uses the same path for each call, so the loops rely on a new answer taking the place of the
    // previous one.
    Expected<std::optional<Update>, Error> check_answer(ScriptedAnswer answer) {
        server.answer("/pellan/latest.json", std::move(answer));
        return check(server.url("/pellan/latest.json"));
    }
};

// The failed ASSERT below returns from this helper only, not from the calling test, so a loop goes
// on with its next case. A user_text of nullopt means that the failure has no text for the user.
void expect_failure(const Expected<std::optional<Update>, Error>& result, ErrorKind kind,
                    std::optional<std::string> user_text, const std::string& label) {
    // The streamed message is evaluated only when the assertion fails, which is when result holds
    // a value, so reading value() here is valid. Stopping here also keeps error() from being read
    // on a success.
    ASSERT_FALSE(result) << label << ": found " << (result.value() ? result.value()->version : "nothing");
    EXPECT_EQ(result.error().kind, kind) << label << ": " << result.error().description;
    EXPECT_EQ(update_error_text(result.error()), user_text) << label;
}

TEST_F(UpdateCheck, OffersOnlyAVersionNewerThanTheRunningOne) {
    struct Case {
        std::string version;
        bool offered;
    };
    // Semantic version order decides. 2.0.0-beta.1 is a pre-release but its major version is
    // higher than 1.2.0's; 1.2.0-rc.1 comes before 1.2.0; and build metadata such as +rebuilt
    // doesn't count, so that one is equal. A leading v is accepted and ignored in the comparison.
    const Case cases[] = {
        {"1.3.0", true},   {"1.2.1", true},          {"2.0.0-beta.1", true}, {"v1.3.0", true},      {"1.2.0", false},
        {"v1.2.0", false}, {"1.2.0+rebuilt", false}, {"1.1.9", false},       {"1.2.0-rc.1", false}, {"0.9.0", false},
    };
    for (const auto& c : cases) {
        auto result = check_answer(ScriptedAnswer::ok(manifest(c.version)));
        ASSERT_TRUE(result) << c.version << ": " << result.error().description;
        // A version that isn't newer is still a successful check, so the offer shows in the inner
        // optional and not in result itself.
        EXPECT_EQ(result->has_value(), c.offered) << c.version;
        if (*result) {
            // The version is kept as the manifest spells it: v1.3.0 is reported with its v.
            EXPECT_EQ((*result)->version, c.version);
        }
    }
}

TEST_F(UpdateCheck, AnUpdateCarriesWhatTheDownloadNeeds) {
    auto config = config_for(server.url("/pellan/latest.json"));
    // Set here because the check has to hand the configured key on to the update, where the
    // download reads it.
    config.pubkey = "cHVia2V5";
    server.answer("/pellan/latest.json", ScriptedAnswer::ok(manifest("1.3.0")));
    auto result = check(config);
    ASSERT_TRUE(result && *result);
    const Update& update = **result;
    EXPECT_EQ(update.version, "1.3.0");
    EXPECT_EQ(update.notes, "Faster sums.\nFixes \"prev\".");
    EXPECT_EQ(update.pub_date, "2025-03-01T12:00:00Z");
    EXPECT_EQ(update.download_url, "https://127.0.0.1/pellan-1.3.0.tar.gz");
    EXPECT_EQ(update.signature, "c2lnbmF0dXJl");
    EXPECT_EQ(update.pubkey, "cHVia2V5");
    // Nothing in this configuration asks for it, so this pins the default: a package has to name
    // its version in what was signed.
    EXPECT_TRUE(update.require_signed_version);
    // The client settings travel with the update, so the download trusts the same authority as the
    // check did.
    EXPECT_EQ(trusted_test_authority(update.client), authority.certificate_pem());

    auto requests = server.requests();
    // One request for one endpoint; the check doesn't fetch the package. It is an ASSERT because
    // requests[0] is read next.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].headers["accept"], "application/json");
    // The agent names the running version, 1.2.0, not the offered 1.3.0.
    EXPECT_EQ(requests[0].headers["user-agent"], "pellan-updater/1.2.0");
}

TEST_F(UpdateCheck, AnswersThatAreNotAReleaseAreFailures) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        ErrorKind kind;
        std::optional<std::string> user_text;
    };
    // One byte over the limit, the smallest body that has to be refused for its size.
    ScriptedAnswer too_large = ScriptedAnswer::ok(std::string(max_manifest_bytes + 1, ' '));
    ScriptedAnswer too_large_unannounced = too_large;
    // Without a Content-Length the size can't be known from the headers, so the limit has to hold
    // while the body arrives.
    too_large_unannounced.content_length = false;
    // The version "1.3" lacks its patch number, so it is no semantic version although the JSON
    // around it is fine. The 204 is the one case without a text: the server has no release to
    // offer, which is still an error for the caller but nothing to tell the user.
    const Case cases[] = {
        {"malformed JSON", ScriptedAnswer::ok("{\"version\": \"1.3.0\","), ErrorKind::Json, not_understood},
        {"empty answer", ScriptedAnswer::ok(""), ErrorKind::Json, not_understood},
        {"JSON that is not a release", ScriptedAnswer::ok("[1, 2]"), ErrorKind::Json, not_understood},
        {"version that is not semantic", ScriptedAnswer::ok(manifest("1.3")), ErrorKind::Version, not_understood},
        {"no entry for this platform", ScriptedAnswer::ok(manifest("1.3.0", false)), ErrorKind::TargetNotFound,
         "The latest release has no download for this computer"},
        {"404", ScriptedAnswer::status_only(404), ErrorKind::HttpStatus, unreachable},
        {"500", ScriptedAnswer::status_only(500), ErrorKind::HttpStatus, unreachable},
        {"204 without a release", ScriptedAnswer::status_only(204), ErrorKind::ReleaseNotFound, std::nullopt},
        {"manifest past its cap", too_large, ErrorKind::Json, not_understood},
        {"manifest past its cap, unannounced", too_large_unannounced, ErrorKind::Json, not_understood},
    };
    for (const auto& c : cases) expect_failure(check_answer(c.answer), c.kind, c.user_text, c.name);
}

// Versions are compared before the platform is looked up. With the same entry missing, 1.3.0 ends
// as TargetNotFound in the test above, while 1.1.0 is simply no update for a running 1.2.0.
TEST_F(UpdateCheck, AnOlderReleaseWithoutOurPlatformIsNoUpdate) {
    auto result = check_answer(ScriptedAnswer::ok(manifest("1.1.0", false)));
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

TEST_F(UpdateCheck, StatusFailureDescriptionNamesTheStatus) {
    auto result = check_answer(ScriptedAnswer::status_only(500));
    ASSERT_FALSE(result);
    // The backticks are part of the description, and the reason phrase follows the number.
    EXPECT_EQ(result.error().description, "`Manifest request failed with status: 500 Internal Server Error`");
}

TEST_F(UpdateCheck, EveryWayOfNotReachingTheServerIsCantReach) {
    // The certificate names the right address, so the issuer is the only thing wrong with it. The
    // next server is the reverse: the trusted issuer, but another host name. Both have a good
    // release ready, so a check that skipped either test would succeed.
    TlsTestServer foreign{TestAuthority("Someone Else").issue({"IP:127.0.0.1"})};
    foreign.answer("/latest.json", ScriptedAnswer::ok(manifest("1.3.0")));
    TlsTestServer misnamed{authority.issue({"DNS:updates.example.org"})};
    misnamed.answer("/latest.json", ScriptedAnswer::ok(manifest("1.3.0")));
    ScriptedAnswer hang = ScriptedAnswer::ok(manifest("1.3.0"));
    hang.stall = true;
    // None of the body is sent before the stall, so it is the 3 s stall time of config_for that
    // has to end this transfer.
    hang.body_sent = 0;
    server.answer("/hangs.json", hang);
    TlsTestServer silent{authority.issue({"IP:127.0.0.1"})};
    silent.stay_silent();
    server.answer("/to-http.json",
                  ScriptedAnswer::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/x"));

    struct Case {
        const char* name;
        std::string endpoint;
    };
    const Case cases[] = {
        {"closed port", "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/latest.json"},
        {"certificate from another authority", foreign.url("/latest.json")},
        {"certificate for another host name", misnamed.url("/latest.json")},
        {"server that never answers", server.url("/hangs.json")},
        {"server that never completes the handshake", silent.url("/latest.json")},
        {"redirect to http", server.url("/to-http.json")},
    };
    for (const auto& c : cases) {
        // The steady clock doesn't jump when the system time is changed, so the measured span is
        // reliable.
        auto started = std::chrono::steady_clock::now();
        // Short enough for the silent server to end the check by the connect timeout.
        auto config = config_for(c.endpoint);
        config.client.connect_timeout = 1000ms;
        expect_failure(check(config), ErrorKind::Http, unreachable, c.name);
        // Ended by the timeouts set here, far sooner than by the defaults (30 s, 60 s).
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.name;
    }
    EXPECT_TRUE(foreign.requests().empty());  // nothing was sent to a server we do not trust
    EXPECT_TRUE(misnamed.requests().empty());
}

TEST_F(UpdateCheck, FollowsARedirectThatStaysOnHttps) {
    // The counterpart to the redirect to http above: a redirect is followed as long as its target
    // is https too.
    server.answer("/moved.json", ScriptedAnswer::redirect(server.url("/pellan/latest.json")));
    server.answer("/pellan/latest.json", ScriptedAnswer::ok(manifest("1.3.0")));
    auto result = check(server.url("/moved.json"));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_TRUE(*result);
}

TEST_F(UpdateCheck, AProxyFromTheEnvironmentIsUsed) {
    // The server has a good release ready, so the check could fail only by going through the
    // proxy. If the variable were ignored, an update would be found.
    server.answer("/pellan/latest.json", ScriptedAnswer::ok(manifest("1.3.0")));
    ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(testing::closed_port())).c_str(), 1);
    // The variable is process-wide, so it is removed right after the check and before any
    // assertion; left set, it would reach the tests that follow.
    auto result = check(server.url("/pellan/latest.json"));
    ::unsetenv("https_proxy");
    expect_failure(result, ErrorKind::Http, unreachable, "proxy at a closed port");
    // The check doesn't fall back to a direct connection when the proxy can't be reached.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheck, LaterEndpointsAreTriedWhenOneFails) {
    server.answer("/pellan/latest.json", ScriptedAnswer::ok(manifest("1.3.0")));
    // The unreachable endpoint comes first, so the update can only come from the second one. The
    // first failure must not show in the result once a later endpoint answers.
    auto config = config_for("https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/latest.json");
    config.endpoints.push_back(server.url("/pellan/latest.json"));
    auto result = check(config);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_TRUE(*result);
}

TEST_F(UpdateCheck, TheConfigurationIsRefusedBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::vector<std::string> endpoints;
        std::string current_version;
        ErrorKind kind;
        std::string user_text;
    };
    const Case cases[] = {
        {"no endpoint", {}, "1.2.0", ErrorKind::NoEndpoint, "Updater does not have any endpoints set."},
        {"http endpoint",
         {"http://127.0.0.1:" + std::to_string(server.port()) + "/pellan/latest.json"},
         "1.2.0",
         ErrorKind::InsecureEndpoint,
         "The configured updater endpoint must use a secure protocol like `https`."},
        {"one of two endpoints is http",
         {server.url("/a.json"), "HTTP://127.0.0.1/b.json"},
         "1.2.0",
         ErrorKind::InsecureEndpoint,
         "The configured updater endpoint must use a secure protocol like `https`."},
        {"endpoint that is no URL",
         {"updates/latest.json"},
         "1.2.0",
         ErrorKind::UrlParse,
         "the update endpoint \"updates/latest.json\" is not a URL"},
        {"running version that is not semantic", {server.url("/a.json")}, "1.2", ErrorKind::Version, not_understood},
    };
    for (const auto& c : cases) {
        // Supplies the client settings only; the endpoints and the version are replaced by the
        // case's own.
        auto config = config_for("");
        config.endpoints = c.endpoints;
        config.current_version = c.current_version;
        auto updater = Updater::build(config);
        // The refusal comes from build() itself, so check() is never called in this test.
        ASSERT_FALSE(updater) << c.name;
        EXPECT_EQ(updater.error().kind, c.kind) << c.name;
        EXPECT_EQ(update_error_text(updater.error()), c.user_text) << c.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(SystemProxy, GiosAnswersBecomeCurlsProxies) {
    struct Case {
        const char* gio;
        std::optional<std::string> curl;
    };
    const Case cases[] = {
        {"direct://", ""},  // explicitly no proxy
        {"http://proxy.lan:3128", "http://proxy.lan:3128"},
        {"https://proxy.lan:443", "https://proxy.lan:443"},
        {"socks://proxy.lan:1080", "socks5h://proxy.lan:1080"},
        {"socks5://proxy.lan:1080", "socks5h://proxy.lan:1080"},
        {"socks4a://proxy.lan:1080", "socks4a://proxy.lan:1080"},
        {"socks4://proxy.lan:1080", "socks4://proxy.lan:1080"},
        {"ftp://proxy.lan:21", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(curl_proxy_from_gio(c.gio), c.curl) << c.gio;
}

}  // namespace
}  // namespace pellan::updater
