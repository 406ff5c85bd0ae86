// The update status's JSON form and event, the transitions a check's answer and a finished
// download make, and the texts of the tray menu's check dialog.
#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"
#include "app/src/updates/update_dialog.h"
#include "app/src/updates/update_state.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;

// Tables of cases run the status functions and the dialog texts without a window or network; the
// event test alone needs a fake shell, which records what is sent. Most rows pair an input with
// the whole expected value, so an unexpected change in any compared field fails the row. The
// statuses are filled by position: state, version, notes, error, `checkedAt`. Reordering those
// fields would therefore change what the rows mean.
constexpr auto none = std::nullopt;

TEST(UpdateStatusJson, AlwaysAllFiveMembersInOrderWithoutWhitespace) {
    struct Case {
        UpdateStatus status;
        std::string json;
    };
    const Case cases[] = {
        {UpdateStatus{}, R"({"state":"idle","version":null,"notes":null,"error":null,"checkedAt":null})"},
        {UpdateStatus{UpdateState::checking, none, none, none, 0},
         R"({"state":"checking","version":null,"notes":null,"error":null,"checkedAt":0})"},
        {UpdateStatus{UpdateState::up_to_date, none, none, none, 1700000000123},
         R"({"state":"up-to-date","version":null,"notes":null,"error":null,"checkedAt":1700000000123})"},
        {UpdateStatus{UpdateState::downloading, "1.3.0", "Line one\nSays \"hi\" C:\\ \x01", none, 5},
         R"({"state":"downloading","version":"1.3.0","notes":"Line one\nSays \"hi\" C:\\ \u0001","error":null,"checkedAt":5})"},
        {UpdateStatus{UpdateState::ready, "2.0.0-β", "Schnellere Summen — 10 €", none, UINT64_MAX},
         R"({"state":"ready","version":"2.0.0-β","notes":"Schnellere Summen — 10 €","error":null,"checkedAt":18446744073709551615})"},
        {UpdateStatus{UpdateState::error, none, none, "Can't reach the update server", none},
         R"({"state":"error","version":null,"notes":null,"error":"Can't reach the update server","checkedAt":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(update_status_to_json(c.status).value(), c.json);
    // Counted out: members of 14, 14, 12, 12 and 16 characters, four commas and two braces make
    // 74.
    EXPECT_EQ(update_status_to_json(UpdateStatus{}).value().size(), 74u);
}

TEST(UpdateStatusEvent, GoesToEveryWindowAndAFailedSendIsDropped) {
    shell::FakeShell shell;
    const UpdateStatus first{UpdateState::checking, none, none, none, none};
    const UpdateStatus second{UpdateState::up_to_date, none, none, none, 7};

    // Makes the fake shell refuse this event for the target "*", so `emit_all` fails.
    shell.failures["emit update-status to *"] = "the window is gone";
    ::testing::internal::CaptureStderr();
    emit_update_status(shell, first);
    // A dropped send is also silent: nothing is logged and no error reaches the caller.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(shell.events.empty());

    // With sends working again, only the second status arrives: the first is not kept for a retry,
    // and its failure does not block later events.
    shell.failures.clear();
    emit_update_status(shell, second);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].target, "*");
    EXPECT_EQ(shell.events[0].event, "update-status");
    EXPECT_EQ(shell.events[0].payload, update_status_to_json(second).value());
}

TEST(CurrentUpdateStatus, IsACopyTheStoredStatusDoesNotFollow) {
    Updates updates;
    *updates.status.lock() = UpdateStatus{UpdateState::ready, "1.3.0", "n", none, 9};
    // The guard in the line above is a temporary that ends with its statement, so the lock is free
    // when `current_update_status` takes it.
    UpdateStatus copy = current_update_status(updates);
    copy.version = "changed";
    EXPECT_EQ(updates.status.lock()->version, "1.3.0");
}

// The package bytes and the updater's own record stay empty, because `status_after_check` reads
// only the version and notes of a held update.
DownloadedUpdate held(std::string version, std::optional<std::string> notes) {
    return DownloadedUpdate{updater::Update{}, std::move(version), std::move(notes), {}};
}

// Covers each kind of answer with and without a held update. A success stamps `now`, here 1000,
// while a failure keeps the earlier time, 500 or none. If the held version is found again, its own
// notes win: "Held." stays although the answer brought "Fetched.". Versions match only as
// identical text, so "1.3.0-RC" against a held "1.3.0-rc" starts a download.
TEST(StatusAfterCheck, TheTable) {
    const std::uint64_t now = 1000;
    struct Case {
        const char* label;
        CheckOutcome outcome;
        std::optional<DownloadedUpdate> downloaded;
        std::optional<std::uint64_t> checked_before;
        UpdateStatus expected;
        bool start_download;
    };
    const Case cases[] = {
        {"nothing newer", UpToDate{}, none, 500, {UpdateState::up_to_date, none, none, none, now}, false},
        {"nothing newer, one held", UpToDate{}, held("1.3.0", "Held."), 500,
         {UpdateState::ready, "1.3.0", "Held.", none, now}, false},
        {"the held version found again", Available{"1.3.0", "Fetched."}, held("1.3.0", "Held."), 500,
         {UpdateState::ready, "1.3.0", "Held.", none, now}, false},
        {"the held version found again without notes", Available{"1.3.0", none}, held("1.3.0", "Held."), none,
         {UpdateState::ready, "1.3.0", "Held.", none, now}, false},
        {"a new version", Available{"1.3.0", "Fetched."}, none, 500,
         {UpdateState::downloading, "1.3.0", "Fetched.", none, now}, true},
        {"a new version without notes", Available{"1.3.0", none}, none, none,
         {UpdateState::downloading, "1.3.0", none, none, now}, true},
        {"another version than the held one", Available{"1.4.0", "Fetched."}, held("1.3.0", "Held."), 500,
         {UpdateState::downloading, "1.4.0", "Fetched.", none, now}, true},
        {"versions differ in letter case", Available{"1.3.0-RC", none}, held("1.3.0-rc", "Held."), 500,
         {UpdateState::downloading, "1.3.0-RC", none, none, now}, true},
        {"versions differ by a leading v", Available{"v1.3.0", none}, held("1.3.0", "Held."), 500,
         {UpdateState::downloading, "v1.3.0", none, none, now}, true},
        {"versions differ by a trailing space", Available{"1.3.0 ", none}, held("1.3.0", "Held."), 500,
         {UpdateState::downloading, "1.3.0 ", none, none, now}, true},
        {"a failed check", Failed{"Can't reach the update server"}, none, 500,
         {UpdateState::error, none, none, "Can't reach the update server", 500}, false},
        {"a failed first check", Failed{"Can't reach the update server"}, none, none,
         {UpdateState::error, none, none, "Can't reach the update server", none}, false},
        {"a failed check, one held", Failed{"Can't reach the update server"}, held("1.3.0", none), 500,
         {UpdateState::ready, "1.3.0", none, none, 500}, false},
    };
    for (const auto& c : cases) {
        // What the current status held besides `checkedAt` plays no part.
        const UpdateStatus current{UpdateState::checking, "0.9.0", "old notes", "an old error", c.checked_before};
        // The outcome is taken by value and its strings may be moved out, so the const row hands
        // over a copy and stays intact. The pointer to the held update needs to last only for this
        // call, as the result has its own strings.
        auto next = status_after_check(current, c.downloaded ? &*c.downloaded : nullptr, c.outcome, now);
        EXPECT_EQ(next.status, c.expected) << c.label;
        EXPECT_EQ(next.start_download, c.start_download) << c.label;
    }
}

// Zero must be stored as a present value; testing the number instead of its presence would turn it
// into "never checked".
TEST(StatusAfterCheck, ANowOfZeroIsATime) {
    auto next = status_after_check(UpdateStatus{}, nullptr, UpToDate{}, 0);
    EXPECT_EQ(next.status.checkedAt, std::optional<std::uint64_t>(0));
}

TEST(ReadyStatus, KeepsWhatDownloadingShowedAndDropsAnyError) {
    EXPECT_EQ(ready_status({UpdateState::downloading, "1.3.0", "Fetched.", none, 42}),
              (UpdateStatus{UpdateState::ready, "1.3.0", "Fetched.", none, 42}));
    // `ready_status` does not look at the state it starts from: even an error becomes ready, here
    // without a version. Calling it only after a finished download is up to the caller.
    EXPECT_EQ(ready_status({UpdateState::error, none, none, "an error", none}),
              (UpdateStatus{UpdateState::ready, none, none, none, none}));
}

TEST(EpochMillis, WholeMillisecondsAndZeroBeforeTheEpoch) {
    using std::chrono::system_clock;
    struct Case {
        std::chrono::nanoseconds since_epoch;
        std::uint64_t millis;
    };
    // Parts of a millisecond are cut off: 1'999'999 ns gives 1. Times before the epoch are caught
    // before the conversion to unsigned, where -1 ms would otherwise become a huge number.
    const Case cases[] = {
        {0ns, 0},
        {999'999ns, 0},
        {1'999'999ns, 1},
        {1'700'000'000'123'456'789ns, 1'700'000'000'123},
        {-1ns, 0},
        {-86'400s, 0},
    };
    for (const auto& c : cases) {
        // The clock's tick may be coarser than a nanosecond, hence the cast; the expected
        // milliseconds hold either way.
        EXPECT_EQ(epoch_millis(system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(c.since_epoch))),
                  c.millis)
            << c.since_epoch.count();
    }
}

TEST(UpdateDialogText, ByState) {
    struct Case {
        UpdateStatus status;
        std::optional<UpdateDialogText> expected;
    };
    // The up-to-date row carries "9.9.9" to show that the message uses the app version passed in,
    // 1.2.0. Rows without a version expect the word "update" in its place. The last two rows
    // separate an absent error, which gets the general text, from an empty one, which is shown as
    // it is.
    const Case cases[] = {
        {{UpdateState::idle, none, none, none, none}, none},
        {{UpdateState::checking, none, none, none, 5}, none},
        {{UpdateState::up_to_date, "9.9.9", none, none, 5},
         UpdateDialogText{"You're up to date.", "Pellan 1.2.0 is the newest version.", false, false}},
        {{UpdateState::downloading, "1.3.0", "n", none, 5},
         UpdateDialogText{"Pellan 1.3.0 is downloading\u2026",
                          "When it's ready, \u201cUpdate ready\u201d appears at the top of the Pellan window.", false,
                          false}},
        {{UpdateState::downloading, none, none, none, 5},
         UpdateDialogText{"Pellan update is downloading\u2026",
                          "When it's ready, \u201cUpdate ready\u201d appears at the top of the Pellan window.", false,
                          false}},
        {{UpdateState::ready, "1.3.0", none, none, 5},
         UpdateDialogText{"Pellan 1.3.0 is ready", "Restart now to update? Your sheets are saved first.", false, true}},
        {{UpdateState::ready, none, none, none, 5},
         UpdateDialogText{"Pellan update is ready", "Restart now to update? Your sheets are saved first.", false, true}},
        {{UpdateState::error, none, none, "Can't reach the update server", 5},
         UpdateDialogText{"Couldn't check for updates", "Can't reach the update server", true, false}},
        {{UpdateState::error, none, none, none, none},
         UpdateDialogText{"Couldn't check for updates", "Something went wrong.", true, false}},
        {{UpdateState::error, none, none, "", none}, UpdateDialogText{"Couldn't check for updates", "", true, false}},
    };
    // The rows have no labels, so a failure prints the status as JSON to tell which one broke.
    for (const auto& c : cases)
        EXPECT_EQ(update_dialog_text(c.status, "1.2.0"), c.expected) << update_status_to_json(c.status).value();
}

}  // namespace
}  // namespace pellan
