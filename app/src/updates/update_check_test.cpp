// The update check and the download it starts, through the command replies and the
// `update-status` events, against a local HTTPS server: every answer of the endpoint, every
// way of not reaching it, a held update's priority, and the checks that decline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <functional>
#include <thread>

#include "app/src/common/text.h"
#include "app/src/updates/install.h"
#include "app/src/updates/test/update_fixture.h"
#include "app/src/updates/update_check.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;
using testing_support::UpdateFixture;
using testing_support::UpdateRig;
using updater::testing::another_machine;
using updater::testing::elf_file;
using updater::testing::ElfShape;
using updater::testing::other_word_size;
using updater::testing::running_program_shape;
using updater::testing::ScriptedAnswer;
using ::testing::HasSubstr;

constexpr auto none = std::nullopt;
// In milliseconds. A `checkedAt` of this value means the check under test set the time; small ones
// such as 99 or 42 were there before it.
constexpr std::uint64_t wall = 1'700'000'000'000;  // the virtual wall clock during a test
// Its time of 99 differs from `wall`, so a row can tell whether a check renewed the time or left
// it alone.
const UpdateStatus held_ready{UpdateState::ready, "1.3.0", "Held notes.", none, 99};
// One text covers refused connections, failed handshakes, silence, and the 404 and 500 answers;
// only the log tells them apart.
const char* const unreachable = "Can't reach the update server";
const std::string another_machine_text = updater::testing::another_machine_text();
const std::string other_word_size_text = updater::testing::other_word_size_text();

// One row of the table: how to set up the server and the status, then what a single manual check
// must reply, send as events, log and request.
struct CheckCase {
    const char* name;
    std::function<void(UpdateRig&)> arrange;
    // Expected twice: as the command's reply and as the second event, after "checking".
    UpdateStatus reply;
    std::optional<UpdateStatus> after_download;  // the last event, when a download ran
    // Empty means standard error must stay empty, not that the log goes unchecked.
    std::string log;                             // what standard error shows, in part
    // Counts what reached the rig's own server, so rows that fail before a request is sent expect
    // 0.
    std::size_t manifest_requests = 1;
};
// A failing row is named in the test log, not shown as raw bytes.
void PrintTo(const CheckCase& row, std::ostream* out) { *out << row.name; }

class CheckForUpdates : public UpdateFixture, public ::testing::WithParamInterface<CheckCase> {};

// Runs one row from start to end. A row with a download expects three events, "checking",
// "downloading" and the ending, while the reply stays at "downloading".
TEST_P(CheckForUpdates, RepliesAndEvents) {
    const CheckCase& c = GetParam();
    c.arrange(*this);
    // Taken after `arrange`, which may set a status of its own; its `checkedAt` must reappear in
    // the "checking" event.
    const UpdateStatus before = status();

    ::testing::internal::CaptureStderr();
    // The download has ended too by the time this returns, so the captured log and the final
    // status below cover both parts.
    const std::string reply = check_reply();
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(reply, json(c.reply));
    // The start shows "checking" with the previous answer's time, nothing else of before.
    std::vector<std::string> expected{json({UpdateState::checking, none, none, none, before.checkedAt}), json(c.reply)};
    if (c.after_download) expected.push_back(json(*c.after_download));
    EXPECT_EQ(update_events(), expected);
    // Without a download, the status must still be the one replied.
    EXPECT_EQ(status(), c.after_download.value_or(c.reply));
    if (c.log.empty()) EXPECT_EQ(log, "");
    else EXPECT_THAT(log, HasSubstr(c.log));
    EXPECT_EQ(manifest_requests(), c.manifest_requests);
}

// Scripts the manifest's answer directly, for the rows that need a broken, empty or bare-status
// reply.
void answer(UpdateRig& f, ScriptedAnswer a) { f.server.answer(UpdateRig::manifest_path, std::move(a)); }

// Builds a manifest by hand. Its rows end at the check, one for its version and one for its
// missing platform, so the package addresses are never fetched.
std::string released(const std::string& version, bool with_our_platform) {
    // The Windows entry is always there, so leaving out our platform still gives a `platforms`
    // object with something in it.
    nlohmann::json platforms = {{"windows-x86_64", {{"url", "https://127.0.0.1/p.msi"}, {"signature", "c2ln"}}}};
    if (with_our_platform)
        platforms[std::string(updater::platform_key)] = {{"url", "https://127.0.0.1/p.tar.gz"}, {"signature", "c2ln"}};
    return nlohmann::json{{"version", version}, {"platforms", platforms}}.dump();
}

const UpdateStatus up_to_date{UpdateState::up_to_date, none, none, none, wall};
// What the check replies when it finds 1.3.0: the download has been started, not finished.
const UpdateStatus downloading_130{UpdateState::downloading, "1.3.0", "Faster sums.", none, wall};
const UpdateStatus ready_130{UpdateState::ready, "1.3.0", "Faster sums.", none, wall};

// A failed check from a fresh start has no time, hence the default. A failed download passes
// `wall`, because the check before it did succeed.
UpdateStatus failed(std::string text, std::optional<std::uint64_t> checked_at = none) {
    return {UpdateState::error, none, none, std::move(text), checked_at};
}

const CheckCase check_cases[] = {
    {"NewerVersion", [](UpdateRig& f) { f.publish("1.3.0"); }, downloading_130, ready_130, ""},
    {"NewerVersionWithoutNotes", [](UpdateRig& f) { f.publish("1.3.0", none); },
     {UpdateState::downloading, "1.3.0", none, none, wall}, UpdateStatus{UpdateState::ready, "1.3.0", none, none, wall},
     ""},
    {"SameVersion", [](UpdateRig& f) { f.publish("1.2.0"); }, up_to_date, none, ""},
    {"OlderVersion", [](UpdateRig& f) { f.publish("1.1.0"); }, up_to_date, none, ""},
    {"AfterAnErrorTheErrorGoesAtTheStart",
     [](UpdateRig& f) {
         // The "checking" event must drop this error's text but keep its 77; the good answer then
         // replaces 77 with `wall`.
         f.set_status(failed(unreachable, 77));
         f.publish("1.2.0");
     },
     up_to_date, none, ""},
    {"MalformedJson", [](UpdateRig& f) { answer(f, ScriptedAnswer::ok("{\"version\": ")); },
     failed("The update server sent something Pellan doesn't understand"), none, "pellan: update check: "},
    {"NotAVersion", [](UpdateRig& f) { answer(f, ScriptedAnswer::ok(released("one point three", true))); },
     failed("The update server sent something Pellan doesn't understand"), none, "pellan: update check: "},
    {"NoEntryForThisPlatform", [](UpdateRig& f) { answer(f, ScriptedAnswer::ok(released("1.3.0", false))); },
     failed("The latest release has no download for this computer"), none,
     "pellan: update check: the platform `" + std::string(updater::platform_key) +
         "` was not found in the response `platforms` object\n"},
    {"EmptyAnswer", [](UpdateRig& f) { answer(f, ScriptedAnswer::ok("")); },
     failed("The update server sent something Pellan doesn't understand"), none, "pellan: update check: "},
    {"NoReleaseCountsAsUpToDate", [](UpdateRig& f) { answer(f, ScriptedAnswer::status_only(204)); }, up_to_date,
     none, "pellan: update check: Could not fetch a valid release JSON from the remote\n"},
    {"NotFound", [](UpdateRig& f) { answer(f, ScriptedAnswer::status_only(404)); }, failed(unreachable), none,
     "pellan: update check: `Manifest request failed with status: 404 Not Found`\n"},
    {"ServerError", [](UpdateRig& f) { answer(f, ScriptedAnswer::status_only(500)); }, failed(unreachable), none,
     "pellan: update check: `Manifest request failed with status: 500 Internal Server Error`\n"},
    // A server that accepts and never answers ends the check instead of leaving "checking".
    {"ServerHangs",
     [](UpdateRig& f) {
         // No request is counted, since the connection never gets far enough to carry one. The
         // limit of one second below keeps the row short.
         f.server.stay_silent();
         f.setup->updater.client.connect_timeout = std::chrono::milliseconds(1000);
     },
     failed(unreachable), none,
     "pellan: update check: ", 0},
    {"ClosedPort",
     [](UpdateRig& f) {
         // The address points away from the rig's server, which therefore counts no request.
         f.setup->updater.endpoints = {"https://127.0.0.1:" + std::to_string(updater::testing::closed_port()) +
                                       UpdateRig::manifest_path};
     },
     failed(unreachable), none, "pellan: update check: ", 0},
    {"CertificateOfAnotherAuthority",
     [](UpdateRig& f) {
         // The client is made to trust an authority that did not issue the server's certificate,
         // so the handshake fails before the manifest is asked for, even though a newer version is
         // published.
         updater::testing::TestAuthority other("Another Authority");
         updater::trust_test_authority(f.setup->updater.client, other.certificate_pem());
         f.publish("1.3.0");
     },
     failed(unreachable), none, "pellan: update check: ", 0},
    {"PlainHttpEndpoint",
     [](UpdateRig& f) {
         // Same server and path, only the scheme differs. Here the updater's own text reaches the
         // user unchanged instead of the general one.
         f.setup->updater.endpoints = {"http://127.0.0.1:" + std::to_string(f.server.port()) + UpdateRig::manifest_path};
     },
     failed("The configured updater endpoint must use a secure protocol like `https`."), none,
     "pellan: update check: The configured updater endpoint must use a secure protocol like `https`.\n", 0},

    // A held update wins over every answer but another version.
    {"HeldAndUpToDate",
     [](UpdateRig& f) {
         // The held package and the status are stored apart, so a row about a held update sets
         // both.
         f.hold_downloaded("1.3.0");
         f.set_status(held_ready);
         f.publish("1.2.0");
     },
     {UpdateState::ready, "1.3.0", "Held notes.", none, wall}, none, ""},
    {"HeldAndFoundAgain",
     [](UpdateRig& f) {
         f.hold_downloaded("1.3.0");
         f.set_status(held_ready);
         // The notes differ on purpose: for a version already held, the held notes stay, only the
         // time is renewed and nothing is downloaded.
         f.publish("1.3.0", "Other notes.");
     },
     {UpdateState::ready, "1.3.0", "Held notes.", none, wall}, none, ""},
    {"HeldAndTheCheckFails",
     [](UpdateRig& f) {
         f.hold_downloaded("1.3.0");
         f.set_status(held_ready);
         // The failure goes to the log only. The status returns to "ready" with its old time of
         // 99, as this check got no answer to date.
         answer(f, ScriptedAnswer::status_only(500));
     },
     {UpdateState::ready, "1.3.0", "Held notes.", none, 99}, none, "pellan: update check: "},
    {"HeldAndANewerOne",
     [](UpdateRig& f) {
         f.hold_downloaded("1.3.0");
         f.set_status(held_ready);
         // Another version than the held one starts a download, and the new package takes the old
         // one's place.
         f.publish("1.4.0", "Newer.");
     },
     {UpdateState::downloading, "1.4.0", "Newer.", none, wall},
     UpdateStatus{UpdateState::ready, "1.4.0", "Newer.", none, wall}, ""},

    // The download's endings.
    {"PackageNotFound",
     [](UpdateRig& f) {
         f.publish("1.3.0");
         // Set after `publish`, which has already scripted a good answer for this path; the other
         // order would lose the 404.
         f.server.answer(UpdateRig::package_path("1.3.0"), ScriptedAnswer::status_only(404));
     },
     downloading_130, failed("The download of Pellan 1.3.0 failed", wall),
     "pellan: update download: `Download request failed with status: 404 Not Found`\n"},
    {"PackageCutShort",
     [](UpdateRig& f) {
         f.publish("1.3.0");
         ScriptedAnswer cut = ScriptedAnswer::ok(UpdateRig::package_of("1.3.0"));
         // Only five bytes of the body go out, so the package never arrives whole.
         cut.body_sent = 5;
         f.server.answer(UpdateRig::package_path("1.3.0"), cut);
     },
     downloading_130, failed("The download of Pellan 1.3.0 failed", wall), "pellan: update download: "},
    {"PackageStalls",
     [](UpdateRig& f) {
         f.publish("1.3.0");
         ScriptedAnswer stalled = ScriptedAnswer::ok(UpdateRig::package_of("1.3.0"));
         stalled.body_sent = 0;  // curl averages its speed, so a stall after a burst takes longer
         stalled.stall = true;
         f.server.answer(UpdateRig::package_path("1.3.0"), stalled);
     },
     downloading_130, failed("The download of Pellan 1.3.0 failed", wall), "pellan: update download: "},
    {"PackageRedirectedToHttp",
     [](UpdateRig& f) {
         f.publish("1.3.0");
         // The download fails like any other here: the user sees the general text, and the
         // redirect leaves its trace in the log.
         f.server.answer(UpdateRig::package_path("1.3.0"),
                         ScriptedAnswer::redirect("http://127.0.0.1:" + std::to_string(f.server.port()) + "/p"));
     },
     downloading_130, failed("The download of Pellan 1.3.0 failed", wall), "pellan: update download: "},
    {"PackageSignedWithAnotherKey",
     [](UpdateRig& f) {
         // Static, because `publish` takes a pointer to the key. The version signed for is left at
         // `none`, so the key is the only thing wrong.
         static const updater::KeyPair other = updater::generate_key_pair();
         f.publish("1.3.0", "Faster sums.", none, &other);
     },
     downloading_130, failed("Pellan 1.3.0 failed its signature check, so it won't be installed", wall),
     "pellan: update download: "},
    {"PackageSignedForAnotherVersion", [](UpdateRig& f) { f.publish("1.3.0", "Faster sums.", "1.3.1"); },
     downloading_130, failed("Pellan 1.3.0 failed its signature check, so it won't be installed", wall),
     "pellan: update download: The update was signed for version 1.3.1 but the update endpoint announced version "
     "1.3.0. The endpoint response may have been tampered with to force installing a different release.\n"},
    // Correctly signed, but not a program this computer runs: never "ready".
    {"PackageForAnotherMachine",
     [](UpdateRig& f) { f.publish_package("1.3.0", elf_file(another_machine())); },
     downloading_130, failed("Pellan 1.3.0 couldn't be downloaded: " + another_machine_text, wall),
     "pellan: update download: " + another_machine_text + "\n"},
    {"PackageIsASharedLibrary",
     [](UpdateRig& f) {
         // Starts from the running program's own shape, so machine and word size fit and the
         // missing interpreter alone makes it a library.
         ElfShape library = running_program_shape();
         library.interpreter = false;
         f.publish_package("1.3.0", elf_file(library));
     },
     downloading_130,
     failed("Pellan 1.3.0 couldn't be downloaded: the package is a shared library, not a program", wall),
     "pellan: update download: the package is a shared library, not a program\n"},
    {"PackageIsOfTheOtherWordSize",
     [](UpdateRig& f) { f.publish_package("1.3.0", elf_file(other_word_size())); },
     downloading_130, failed("Pellan 1.3.0 couldn't be downloaded: " + other_word_size_text, wall),
     "pellan: update download: " + other_word_size_text + "\n"},
};

// GoogleTest builds test names from these, so each row's name must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Check, CheckForUpdates, ::testing::ValuesIn(check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// For tests that need steps of their own rather than a row in the table.
class UpdateCheck : public UpdateFixture {};

// Absent fields are written as null, not left out, so the page can count on all five keys. Reading
// the status sends no event.
TEST_F(UpdateCheck, TheStatusBeforeAnyCheckIsIdle) {
    EXPECT_EQ(update_status_command(shell).value(),
              R"({"state":"idle","version":null,"notes":null,"error":null,"checkedAt":null})");
    EXPECT_TRUE(shell.events.empty());
}

// Looks at the status between the start of a check and its answer: "checking" is already stored
// and sent, the old time of 42 still shows, and the command has not replied.
TEST_F(UpdateCheck, TheStatusDuringACheckIsCheckingAtOnce) {
    set_status({UpdateState::up_to_date, none, none, none, 42});
    publish("1.2.0");
    shell.tasks.blocking_inline = false;  // the request stays out until the runtime runs
    std::optional<Expected<std::string>> reply;
    check_for_updates_command(shell, [&](Expected<std::string> r) { reply = std::move(r); });

    const std::string checking = json({UpdateState::checking, none, none, none, 42});
    EXPECT_EQ(update_status_command(shell).value(), checking);
    EXPECT_FALSE(reply);
    EXPECT_EQ(update_events(), std::vector<std::string>{checking});

    shell.tasks.run_until_idle();
    // Two things are tested: that a reply came, and that it is a status rather than an error.
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(**reply, json(up_to_date));
    // Nothing changed since: the status reply and the latest event are the same text.
    EXPECT_EQ(update_status_command(shell).value(), update_events().back());
}

// The second call finds "checking" and is answered on the spot, so its reply comes first; the
// first call's follows once the tasks run. With no earlier check, the time in "checking" is null.
TEST_F(UpdateCheck, TwoChecksAtTheSameMomentMakeOneRequest) {
    publish("1.2.0");
    std::vector<std::string> replies;
    auto collect = [&](Expected<std::string> r) { replies.push_back(r.value()); };
    check_for_updates_command(shell, collect);
    check_for_updates_command(shell, collect);
    shell.tasks.run_until_idle();
    EXPECT_EQ(manifest_requests(), 1u);
    EXPECT_EQ(replies, (std::vector<std::string>{json({UpdateState::checking, none, none, none, none}), json(up_to_date)}));
}

// The same promise as above, now with real threads racing for the status lock.
TEST_F(UpdateCheck, TwoThreadsCheckingTogetherMakeOneRequest) {
    publish("1.2.0");
    std::mutex mutex;
    std::vector<std::string> replies;
    // Releases both threads together, so that their calls overlap as closely as possible.
    std::barrier start(2);
    auto check = [&] {
        start.arrive_and_wait();
        check_for_updates_command(shell, [&](Expected<std::string> r) {
            // The declined call answers on its own thread, so the list needs a lock.
            std::lock_guard lock(mutex);
            replies.push_back(r.value());
        });
    };
    std::thread first(check), second(check);
    first.join();
    second.join();
    shell.tasks.run_until_idle();
    EXPECT_EQ(manifest_requests(), 1u);
    // Sorted so that the comparison doesn't depend on the order in which the replies came in.
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<std::string>{json({UpdateState::checking, none, none, none, none}), json(up_to_date)}));
}

// Walks through the states a check can meet, as manual or periodic. The one pair that differs by
// `manual` is "ready": the periodic check declines, the manual one runs.
TEST_F(UpdateCheck, ChecksDeclineWhileACheckOrADownloadRunsAndPeriodicOnesWhileReady) {
    struct Case {
        UpdateStatus status;
        bool manual;
        bool declines;
    };
    const Case cases[] = {
        {{UpdateState::checking, none, none, none, 5}, true, true},
        {{UpdateState::checking, none, none, none, 5}, false, true},
        {{UpdateState::downloading, "1.3.0", "n", none, 5}, true, true},
        {{UpdateState::downloading, "1.3.0", "n", none, 5}, false, true},
        {{UpdateState::ready, "1.3.0", "n", none, 5}, false, true},
        {{UpdateState::ready, "1.3.0", "n", none, 5}, true, false},
        {{UpdateState::idle, none, none, none, none}, false, false},
        {{UpdateState::up_to_date, none, none, none, 5}, false, false},
        {{UpdateState::error, none, none, "e", 5}, false, false},
    };
    // The server offers nothing newer, so a check that runs ends without a download and its events
    // stay at two.
    publish("1.2.0");
    hold_downloaded("1.3.0");
    // A recognisable start time: if it is still there afterwards, the check didn't record a start
    // of its own.
    const auto earlier = std::chrono::steady_clock::time_point(1h);
    for (const auto& c : cases) {
        // The rows share one rig, so status, start time and events are put back before each.
        set_status(c.status);
        *state->updates.last_check.lock() = earlier;
        shell.events.clear();
        // The server's count grows from row to row, so only the difference belongs to this one.
        const std::size_t requests_before = manifest_requests();
        std::optional<UpdateStatus> result;
        run_update_check(shell, c.manual, [&](UpdateStatus s) { result = std::move(s); });
        const std::string label = json(c.status) + (c.manual ? " manual" : " periodic");
        // Looked at before the tasks run, since a declined check must have answered by then.
        if (c.declines) {
            // At once: no request, no event, the start of the last check not moved.
            ASSERT_TRUE(result) << label;
            EXPECT_EQ(*result, c.status) << label;
            EXPECT_TRUE(shell.events.empty()) << label;
            EXPECT_EQ(*state->updates.last_check.lock(), earlier) << label;
        }
        shell.tasks.run_until_idle();
        // Counted after the tasks have run, so a request that was merely put off would show as
        // well.
        EXPECT_EQ(manifest_requests() - requests_before, c.declines ? 0u : 1u) << label;
        if (!c.declines) {
            EXPECT_EQ(*state->updates.last_check.lock(), clock->monotonic_now()) << label;
            // "checking" and the answer, with no third event from a download.
            EXPECT_EQ(update_events().size(), 2u) << label;
        }
    }
}

// Follows one download into `downloaded`: version, notes, the exact bytes served and the update
// they came from, all fetched with a single request.
TEST_F(UpdateCheck, TheDownloadKeepsTheVerifiedPackage) {
    publish("1.3.0");
    EXPECT_EQ(check_reply(), json(downloading_130));
    auto kept = *state->updates.downloaded.lock();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->version, "1.3.0");
    EXPECT_EQ(kept->notes, "Faster sums.");
    const std::string package = package_of("1.3.0");
    EXPECT_EQ(kept->bytes, std::vector<std::uint8_t>(package.begin(), package.end()));
    EXPECT_EQ(kept->update.download_url, server.url(package_path("1.3.0")));
    EXPECT_EQ(requests_to(package_path("1.3.0")), 1u);
}

TEST_F(UpdateCheck, AReplacedDownloadStaysWithAnInstallThatHoldsIt) {
    hold_downloaded("1.3.0");
    set_status(held_ready);
    // Copies the shared pointer, as an install would, and holds it across the next download.
    const auto taken_by_install = *state->updates.downloaded.lock();
    publish("1.4.0");
    check_reply();
    EXPECT_EQ((*state->updates.downloaded.lock())->version, "1.4.0");
    EXPECT_EQ(taken_by_install->version, "1.3.0");
    // The old bytes are unchanged: the download put a new object in place instead of writing into
    // the held one.
    EXPECT_EQ(taken_by_install->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(UpdateCheck, AFailedDownloadLeavesTheEarlierUpdateHeld) {
    hold_downloaded("1.3.0");
    set_status(held_ready);
    publish("1.4.0");
    server.answer(package_path("1.4.0"), ScriptedAnswer::status_only(404));
    ::testing::internal::CaptureStderr();
    check_reply();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), failed("The download of Pellan 1.4.0 failed", wall));
    EXPECT_EQ((*state->updates.downloaded.lock())->version, "1.3.0");
    // The next check that finds the version again downloads it anew.
    server.answer(package_path("1.4.0"), ScriptedAnswer::ok(package_of("1.4.0")));
    publish("1.4.0");
    // The held version is 1.3.0, so finding 1.4.0 again counts as another version and starts a
    // second download.
    check_reply();
    EXPECT_EQ(status(), (UpdateStatus{UpdateState::ready, "1.4.0", "Faster sums.", none, wall}));
}

// A download on a bad line ends, by its stall speed or by its time for the package's size,
// and leaves the way open for the next check.
TEST_F(UpdateCheck, ASlowDownloadEndsInAnErrorAndTheNextCheckRuns) {
    // Just over 64 KiB, so that the time allowed for its size adds a whole second to the base
    // limit.
    const std::string large_package = updater::testing::runnable_package(std::string(70'000, 'x'));
    struct Case {
        const char* name;
        std::string package;
        std::size_t bytes_per_second;
        std::chrono::milliseconds time_limit;  // and a second for each 64 KiB
        // Part of the log line, which tells whether the stall speed or the time limit ended the
        // transfer; the user's text is the same for both.
        std::string_view ended_by;
    };
    const Case cases[] = {
        {"2 bytes a second", package_of("1.3.0"), 2, 60s, "Operation too slow"},  // the stall speed ends it
        {"too slow for its size", large_package, 4096, 1s, "took longer than its limit of 2 s"},  // 17 s needed
    };
    // With this rate the large package gets 1 s plus 70,000 / 65,536, or one whole second: the 2 s
    // its log line names. At 4,096 bytes a second it would need about 17 s.
    setup->updater.package_slowest_rate = 64 * 1024;
    for (const auto& c : cases) {
        setup->updater.package_time_limit = c.time_limit;
        set_status({});
        // The row before ended with 1.3.0 held. Left there, it would be found again and nothing
        // would be downloaded.
        state->updates.downloaded.lock()->reset();
        publish_package("1.3.0", c.package);
        ScriptedAnswer slow = ScriptedAnswer::ok(c.package);
        slow.trickle_bytes_per_second = c.bytes_per_second;
        server.answer(package_path("1.3.0"), slow);
        const auto started = std::chrono::steady_clock::now();
        ::testing::internal::CaptureStderr();
        check_reply();
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Real time, not the virtual clock. The bound lies well under the first row's limit of 60
        // s, so that row has to end by its speed.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.name;
        EXPECT_EQ(status(), failed("The download of Pellan 1.3.0 failed", wall)) << c.name;
        EXPECT_THAT(log, HasSubstr("pellan: update download: ")) << c.name;
        EXPECT_THAT(log, HasSubstr(c.ended_by)) << c.name;

        // The same package at full speed now passes the same limits, so the slowness alone caused
        // the failure.
        server.answer(package_path("1.3.0"), ScriptedAnswer::ok(c.package));
        const std::size_t checks = manifest_requests();
        check_reply();
        // An "error" status doesn't make a check decline, so exactly one more request goes out.
        EXPECT_EQ(manifest_requests(), checks + 1) << c.name;
        EXPECT_EQ(status(), (UpdateStatus{UpdateState::ready, "1.3.0", "Faster sums.", none, wall})) << c.name;
    }
}

// A system-wide install: the program's folder is not the user's to write, so the package
// could never be installed and is not fetched.
TEST_F(UpdateCheck, AProgramThatCantReplaceItsFileDownloadsNothing) {
    struct Case {
        const char* name;
        int error;
    } cases[] = {{"another user's folder", EACCES}, {"a read-only file system", EROFS}};
    for (const auto& c : cases) {
        // A fresh rig for each row, so that one row's registered steps, status and events don't
        // reach the next.
        UpdateRig rig;
        auto steps = std::make_shared<InstallSteps>(program_install_steps());
        steps->executable = "/opt/pellan system/bin/pellan";
        // Stands in for opening a file in the program's folder: it fails with the row's `errno`,
        // so the test needs no folder that is really read-only.
        steps->open_file = [error = c.error](const char*, int, mode_t) {
            errno = error;
            return -1;
        };
        // Registered before the check, because `download_update` looks the steps up when it
        // starts.
        rig.shell.manage(steps);
        rig.publish("1.3.0");
        ::testing::internal::CaptureStderr();
        // The check knows nothing of the folder, so it still replies "downloading"; the refusal
        // comes from the download's first step.
        EXPECT_EQ(rig.check_reply(), json(downloading_130)) << c.name;
        const std::string log = ::testing::internal::GetCapturedStderr();
        const std::string why =
            "/opt/pellan system/bin can't be written to, so this copy of Pellan can't replace itself: " +
            os_error_text(c.error);
        EXPECT_EQ(rig.status(), failed("Pellan 1.3.0 couldn't be downloaded: " + why, wall)) << c.name;
        EXPECT_EQ(log, "pellan: update download: " + why + "\n") << c.name;
        // The manifest was read but the package never asked for: the folder is tested before the
        // transfer.
        EXPECT_EQ(rig.requests_to(package_path("1.3.0")), 0u) << c.name;
        EXPECT_FALSE(*rig.state->updates.downloaded.lock()) << c.name;
    }
}

// A shell without `AppState` gets an error from both commands, each naming itself.
TEST_F(UpdateCheck, WithoutARegisteredStateTheCommandsSaySo) {
    shell::FakeShell bare;
    EXPECT_EQ(update_status_command(bare).error(), "state not managed for command `update_status`");
    std::optional<Expected<std::string>> reply;
    check_for_updates_command(bare, [&](Expected<std::string> r) { reply = std::move(r); });
    // The reply is there without running a task, since the command answers before any check
    // starts.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error(), "state not managed for command `check_for_updates`");
}

}  // namespace
}  // namespace pellan
