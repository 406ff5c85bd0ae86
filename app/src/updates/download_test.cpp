// Downloading an update from a local HTTPS server: the package is handed out only after its
// signature, key and signed version all check out; every other ending is a failure with
// the user's text for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/src/updates/messages.h"
#include "app/src/updates/minisign.h"
#include "app/src/updates/test/elf_fixture.h"
#include "app/src/updates/test/minisign_tool.h"
#include "app/src/updates/test/test_trust.h"
#include "app/src/updates/test/tls_test_server.h"
#include "app/src/updates/updater.h"

namespace pellan::updater {
namespace {

using namespace std::chrono_literals;
using testing::MinisignTool;
using testing::ScriptedAnswer;
using testing::TestAuthority;
using testing::TlsTestServer;

// The two texts a user can see for a failed download in these tests: one for a package that didn't
// arrive, one for a package that isn't accepted. Both name the version passed to
// download_error_text.
const std::string transfer_failed = "The download of Pellan 1.3.0 failed";
const std::string signature_failed = "Pellan 1.3.0 failed its signature check, so it won't be installed";

// A view, not a copy: the string has to outlive the span, so pass a named string or a member.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A program this computer runs, a few chunks' worth.
std::string package_bytes() {
    std::string code;
    // Because 131 is odd, the values run through all 256 bytes before they repeat: 0, 131, 6, 137
    // and so on. The content is the same on every run and includes zero bytes, so a transfer that
    // treated it as text would show. The largest product, 69,999 * 131, fits an int.
    for (int i = 0; i < 70'000; ++i) code += static_cast<char>((i * 131) % 256);
    return testing::runnable_package(code);
}

// Each test gets a new authority, server and key pair, so a signature made in one test means
// nothing in another. The package is the same bytes throughout and is const, as the results are
// compared with it.
class UpdateDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::isolate_network(); }

    // Declared before the server, whose certificate it issues as the members are initialized in
    // order.
    TestAuthority authority{"Pellan Test Authority"};
    TlsTestServer server{authority.issue({"IP:127.0.0.1"})};
    KeyPair keys = generate_key_pair();
    const std::string package = package_bytes();

    std::string pubkey() const { return base64_encode(public_key_file(keys.public_key)); }

    // The trusted comment is where the signed version is read from, as a version: field that may
    // stand beside others, here separated by a tab. Tests that need a wrong or missing version
    // pass their own comment.
    std::string signature(const std::string& comment = "timestamp:1700000000\tversion:1.3.0",
                          SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed) const {
        return sign(keys.secret_key, bytes_of(package), comment, algorithm);
    }

    // One download to try: what the server sends and what the manifest and the configuration say.
    // The defaults describe a good download, so a case spells out only what differs; the arguments
    // are positional, so reaching a later one means writing those before it.
    struct Run {
        Run(ScriptedAnswer answer, std::string signature, std::string announced_version = "1.3.0",
            std::string public_key = "", std::size_t limit = max_package_bytes)
            : package_answer(std::move(answer)),
              signature_file(std::move(signature)),
              announced(std::move(announced_version)),
              pubkey(std::move(public_key)),
              package_limit(limit) {}
        ScriptedAnswer package_answer;
        std::string signature_file;  // encoded as the manifest carries it
        std::string announced;
        std::string pubkey;  // base64 of the .pub file; ours when empty
        std::size_t package_limit;
    };

    struct NamedRun {
        const char* name;
        Run run;
    };
    // Transfers that only the download's limits end: 2 bytes a second, far below the stall
    // speed (a small package, which would still take a minute to arrive), and one above the
    // stall speed that would take 17 s for the package's size, past its 6 s.
    std::vector<NamedRun> slow_transfers() const {
        const std::string small_package = testing::runnable_package("small");
        auto trickling = ScriptedAnswer::ok(small_package);
        // The small package is signed correctly, so if the whole transfer were allowed to finish,
        // the download would succeed and the test would fail.
        trickling.trickle_bytes_per_second = 2;
        auto too_slow_for_its_size = ScriptedAnswer::ok(package);
        // About 70,000 bytes at 4,096 a second take some 17 s. The transfer never stalls, so only
        // the limit on its total time can end it.
        too_slow_for_its_size.trickle_bytes_per_second = 4096;
        return {{"trickling 2 bytes a second",
                 {trickling, sign(keys.secret_key, bytes_of(small_package), "version:1.3.0")}},
                {"too slow for its size", {too_slow_for_its_size, signature()}}};
    }

    // The check finds the release, then its package is downloaded.
    Expected<VerifiedPackage, Error> download(Run run) {
        // The update comes out of a real check instead of being built by hand, so a download here
        // uses the URL, key, limits and trust that the check passed on. The signature file is
        // base64-encoded at this point, so the cases give it as plain text.
        nlohmann::json manifest = {
            {"version", run.announced},
            {"platforms",
             {{std::string(platform_key),
               {{"url", server.url("/pellan-1.3.0.tar.gz")}, {"signature", base64_encode(run.signature_file)}}}}}};
        server.answer("/latest.json", ScriptedAnswer::ok(manifest.dump()));
        server.answer("/pellan-1.3.0.tar.gz", std::move(run.package_answer));

        UpdaterConfig config;
        config.endpoints = {server.url("/latest.json")};
        config.pubkey = run.pubkey.empty() ? pubkey() : run.pubkey;
        // Has to be older than the announced version, or the check would find no update and there
        // would be nothing to download.
        config.current_version = "1.2.0";
        // A sanitized TLS handshake on a busy machine can take seconds.
        config.client.connect_timeout = 10'000ms;
        config.client.stall_time = 3s;  // a busy machine can pause a healthy transfer for a second
        config.package_limit = run.package_limit;
        // 6 s for the package here, instead of the 10 minutes and more a user's download has.
        config.package_time_limit = 5s;
        // At 65,536 bytes a second the package's 70,000 or so add about 1 s to the fixed 5 s,
        // which makes the 6 s.
        config.package_slowest_rate = 64 * 1024;
        trust_test_authority(config.client, authority.certificate_pem());
        auto updater = Updater::build(config);
        // EXPECT and not ASSERT, because googletest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(updater);
        auto found = updater->check();
        EXPECT_TRUE(found && *found) << (found ? "no update" : found.error().description);
        // Keeps the empty result from being dereferenced below. The EXPECT above has already
        // failed the test by then, so a case that wants an error can't pass through this one.
        if (!found || !*found) return Unexpected<Error>{{ErrorKind::Json, "the check found nothing"}};
        // The first * opens the Expected, the second the optional inside it.
        return download_package(**found);
    }
};

TEST_F(UpdateDownload, GoodPackagesAreHandedOut) {
    MinisignTool tool;
    // Signatures from another implementation, so the verification is checked against more than
    // what this program's own sign() produces. The configured key has to be that tool's too, hence
    // the separate public key.
    auto minisign_keys = tool.generate();
    auto minisign_pub = base64_encode(minisign_keys.public_key_file);
    auto unannounced = ScriptedAnswer::ok(package);
    unannounced.content_length = false;
    // The target of the redirect case. download() sets only the manifest's and the package's own
    // paths, so this answer stays in place for the whole loop.
    server.answer("/moved", ScriptedAnswer::ok(package));

    struct Case {
        const char* name;
        Run run;
    };
    // Both signature algorithms are accepted, from either signer. A signed v1.3.0 matches an
    // announced 1.3.0, so the versions aren't compared as plain text.
    const Case cases[] = {
        {"ours, prehashed", {ScriptedAnswer::ok(package), signature()}},
        {"ours, legacy", {ScriptedAnswer::ok(package), signature("version:1.3.0", SignatureAlgorithm::Legacy)}},
        {"minisign's, prehashed",
         {ScriptedAnswer::ok(package), tool.sign(minisign_keys, package, "version:1.3.0", false), "1.3.0",
          minisign_pub}},
        {"minisign's, legacy",
         {ScriptedAnswer::ok(package), tool.sign(minisign_keys, package, "version:1.3.0", true), "1.3.0",
          minisign_pub}},
        {"signed as v1.3.0", {ScriptedAnswer::ok(package), signature("version:v1.3.0")}},
        {"without a Content-Length", {unannounced, signature()}},
        {"through a redirect on https", {ScriptedAnswer::redirect(server.url("/moved")), signature()}},
    };
    for (const auto& c : cases) {
        // The run is passed by value and copied, since download() moves the answer out of its
        // argument and the cases are const.
        auto result = download(c.run);
        ASSERT_TRUE(result) << c.name << ": " << result.error().description;
        EXPECT_EQ(result->version, "1.3.0") << c.name;
        // Compares the whole content, so a package that was cut short, or a redirect's own body,
        // would not pass.
        EXPECT_EQ(std::string(result->bytes.begin(), result->bytes.end()), package) << c.name;
    }
    // The last case goes through the redirect, so the last request is the one for /moved: the
    // Accept header is also sent to the redirect's target.
    EXPECT_EQ(server.requests().back().headers["accept"], "application/octet-stream");
}

TEST_F(UpdateDownload, PackagesThatFailTheirSignatureAreRefused) {
    std::string flipped_package = package;
    // Changes a single bit and keeps the size, so the transfer itself is complete and only the
    // signature can tell.
    flipped_package[12345] ^= 0x04;
    std::string flipped_signature = signature();
    {
        // The second line of a minisign file holds the signature in base64; the first is a comment
        // that no signature covers.
        auto line_start = flipped_signature.find('\n') + 1;
        auto line_end = flipped_signature.find('\n', line_start);
        auto line = flipped_signature.substr(line_start, line_end - line_start);
        // The decoded line starts with 2 bytes of algorithm and 8 of key id. Character 60 starts
        // the 16th group of four, so it changes byte 45, well inside the signature. Choosing
        // between A and B makes sure that the character really changes and that the line stays
        // valid base64, so the failure comes from verification and not from decoding.
        line[60] = line[60] == 'A' ? 'B' : 'A';  // a byte of the Ed25519 signature itself
        flipped_signature.replace(line_start, line.size(), line);
    }
    std::string edited_comment = signature("timestamp:1700000000\tversion:1.3.0");
    // The 20 characters are "timestamp:" and its ten digits. The version field stays correct, so
    // the edit is caught only because minisign's second signature covers the trusted comment.
    edited_comment.replace(edited_comment.find("timestamp:1700000000"), 20, "timestamp:1800000000");
    auto other = generate_key_pair();
    auto impostor = generate_key_pair();
    // With our key id on a foreign key, comparing ids finds nothing wrong, and only the Ed25519
    // verification can refuse the package. The plain other key above has an id of its own.
    impostor.secret_key.key_id = keys.public_key.key_id;

    struct Case {
        const char* name;
        Run run;
        ErrorKind kind;
    };
    // The two version cases carry valid signatures: a package that is genuine but signed for
    // 1.3.1, or for no stated version, is still refused. The bytes c3 28 aren't UTF-8, since c3
    // needs a continuation byte after it, so that file fails as text before it is parsed. The ! in
    // the last key lies outside the base64 alphabet.
    const Case cases[] = {
        {"flipped byte in the package", {ScriptedAnswer::ok(flipped_package), signature()}, ErrorKind::Minisign},
        {"flipped byte in the signature", {ScriptedAnswer::ok(package), flipped_signature}, ErrorKind::Minisign},
        {"another key",
         {ScriptedAnswer::ok(package), sign(other.secret_key, bytes_of(package), "version:1.3.0")},
         ErrorKind::Minisign},
        {"same key id, another key",
         {ScriptedAnswer::ok(package), sign(impostor.secret_key, bytes_of(package), "version:1.3.0")},
         ErrorKind::Minisign},
        {"edited trusted comment", {ScriptedAnswer::ok(package), edited_comment}, ErrorKind::Minisign},
        {"signed for another version",
         {ScriptedAnswer::ok(package), signature("version:1.3.1")},
         ErrorKind::SignedVersionDiffers},
        {"signed without a version",
         {ScriptedAnswer::ok(package), signature("timestamp:1700000000")},
         ErrorKind::NoSignedVersion},
        {"signature that is not minisign's", {ScriptedAnswer::ok(package), "a signature\n"}, ErrorKind::Minisign},
        {"signature that is not text",
         {ScriptedAnswer::ok(package), std::string("\xc3\x28\xa0\xa1", 4)},
         ErrorKind::SignatureText},
        {"configured key that is not base64",
         {ScriptedAnswer::ok(package), signature(), "1.3.0", "bm90IGEga2V5\n!"},
         ErrorKind::Base64},
    };
    for (const auto& c : cases) {
        auto result = download(c.run);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().description;
        // The kinds differ for the caller, but the user reads the same sentence for each of them.
        EXPECT_EQ(download_error_text(result.error(), "1.3.0"), signature_failed) << c.name;
    }
}

TEST_F(UpdateDownload, AnUndecodableSignatureInTheManifestFailsTheSignatureCheck) {
    // Written out here because download() encodes the signature it is given, so it could never put
    // an undecodable one into the manifest.
    nlohmann::json manifest = {
        {"version", "1.3.0"},
        {"platforms", {{std::string(platform_key), {{"url", server.url("/p")}, {"signature", "%%% not base64 %%%"}}}}}};
    server.answer("/latest.json", ScriptedAnswer::ok(manifest.dump()));
    server.answer("/p", ScriptedAnswer::ok(package));
    UpdaterConfig config;
    config.endpoints = {server.url("/latest.json")};
    config.pubkey = pubkey();
    config.current_version = "1.2.0";
    trust_test_authority(config.client, authority.certificate_pem());
    auto found = Updater::build(config)->check();
    // The check succeeds all the same: it passes the signature on as text, and the decoding is
    // left to the download.
    ASSERT_TRUE(found && *found);
    auto result = download_package(**found);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Base64);
    EXPECT_EQ(download_error_text(result.error(), "1.3.0"), signature_failed);
}

TEST_F(UpdateDownload, TransfersThatDoNotCompleteAreDownloadFailures) {
    auto truncated = ScriptedAnswer::ok(package);
    // The connection ends after half of the body. The failure has to be Http: an incomplete
    // package is reported as a failed transfer, not as a bad signature.
    truncated.body_sent = package.size() / 2;
    auto stalled = ScriptedAnswer::ok(package);
    stalled.body_sent = 0;  // curl averages over a few seconds, so a stall after a burst takes longer
    stalled.stall = true;
    auto oversized_unannounced = ScriptedAnswer::ok(package);
    // Paired with a limit of 1,024 bytes below. With no length announced, the limit has to act on
    // the bytes as they come in.
    oversized_unannounced.content_length = false;
    auto to_http =
        ScriptedAnswer::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/pellan-1.3.0.tar.gz");
    struct Case {
        const char* name;
        Run run;
        ErrorKind kind;
    };
    // The signatures are valid in every case, so none of these failures can come from the
    // package's content. The limit of package.size() - 1 is the tightest that must refuse it: a
    // package one byte over is already too large.
    std::vector<Case> cases = {
        {"404", {ScriptedAnswer::status_only(404), signature()}, ErrorKind::HttpStatus},
        {"500", {ScriptedAnswer::status_only(500), signature()}, ErrorKind::HttpStatus},
        {"truncated body", {truncated, signature()}, ErrorKind::Http},
        {"stalled body", {stalled, signature()}, ErrorKind::Http},
        {"redirect to http", {to_http, signature()}, ErrorKind::Http},
        {"past the size cap",
         {ScriptedAnswer::ok(package), signature(), "1.3.0", "", package.size() - 1},
         ErrorKind::Http},
        {"past the size cap, unannounced", {oversized_unannounced, signature(), "1.3.0", "", 1024}, ErrorKind::Http},
    };
    // Added in a loop because slow_transfers() is shared with the proxy test. The vector it
    // returns is a temporary, so its runs can be moved out.
    for (auto& slow : slow_transfers()) cases.push_back({slow.name, std::move(slow.run), ErrorKind::Http});
    for (const auto& c : cases) {
        auto started = std::chrono::steady_clock::now();
        auto result = download(c.run);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().description;
        EXPECT_EQ(download_error_text(result.error(), "1.3.0"), transfer_failed) << c.name;
        // Ended by the limits set here, far sooner than by the user's (60 s without speed).
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.name;
    }
}

TEST_F(UpdateDownload, TheLimitsHoldThroughAProxy) {
    // Repeats the slow transfers with a proxy between client and server, since the limits have to
    // end a transfer that arrives through a tunnel as well.
    for (const auto& c : slow_transfers()) {
        // A new proxy for each run, so its count of tunnels starts from zero.
        testing::ConnectProxy proxy;
        ::setenv("https_proxy", proxy.url().c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        // The variable applies to the whole process and is removed before the first ASSERT, which
        // could otherwise leave the test with it still set.
        auto result = download(c.run);
        ::unsetenv("https_proxy");
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, ErrorKind::Http) << c.name << ": " << result.error().description;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.name;
        // The count shows that both requests really went through the proxy; a direct connection
        // would leave it below two and the limits untested here.
        EXPECT_EQ(proxy.tunnels(), 2u) << c.name << ": the manifest's and the package's";
    }
}

TEST_F(UpdateDownload, StatusFailureDescriptionNamesTheStatus) {
    // Names a download request where the check's description names a manifest request, so the two
    // steps can be told apart by their text.
    auto result = download({ScriptedAnswer::status_only(404), signature()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "`Download request failed with status: 404 Not Found`");
    // 599 has no registered reason phrase, so the description keeps the number and puts a fixed
    // text in the phrase's place.
    result = download({ScriptedAnswer::status_only(599), signature()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "`Download request failed with status: 599 <unknown status code>`");
}

}  // namespace
}  // namespace pellan::updater
