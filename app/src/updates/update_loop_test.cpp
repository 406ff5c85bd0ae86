// The periodic checks on a virtual clock: when the loop checks, how a manual check moves it
// back, how turning the setting off and on stops and restarts it, and what it leaves alone.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/src/updates/test/update_fixture.h"
#include "app/src/updates/update_loop.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr auto none = std::nullopt;

TEST(WaitBeforeCheck, UntilSixHoursAfterTheLastStartButNeverUnderTenSeconds) {
    struct Case {
        std::optional<nanoseconds> since_last;
        nanoseconds wait;
    };
    const Case cases[] = {
        {none, 10s},
        {0ns, 21600s},
        {1250ms, 21598750ms},
        {21589500ms, 10500ms},
        {21590s, 10s},
        {21595s, 10s},
        {21600s, 10s},
        {30000s, 10s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wait_before_check(c.since_last), c.wait) << (c.since_last ? c.since_last->count() : -1);
}

TEST(CheckIsDue, WithNoCheckYetOrSixHoursSinceTheLastStart) {
    struct Case {
        std::optional<nanoseconds> since_last;
        bool due;
    };
    const Case cases[] = {
        {none, true},          {0ns, false},   {21599999999999ns, false}, {21600s, true},
        {21600000000001ns, true}, {30000s, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_is_due(c.since_last), c.due) << (c.since_last ? c.since_last->count() : -1);
}

class LoopRig : public testing_support::UpdateRig {
public:
    LoopRig() {
        // No network here: the check records when it started and finds nothing newer.
        setup->check = [this](const updater::UpdaterConfig&) -> CheckAnswer {
            starts.push_back(monotonic());
            if (during_check) during_check();
            if (fail_with) throw std::runtime_error(*fail_with);
            return std::optional<updater::Update>{};
        };
    }

    milliseconds monotonic() const {
        return std::chrono::duration_cast<milliseconds>(clock->monotonic_now().time_since_epoch());
    }
    // Moves the virtual clock on to `at` since the test began.
    void advance_to(milliseconds at) { shell.tasks.advance(at - shell.tasks.now()); }

    void manual_check() {
        check_for_updates_command(shell, [](Expected<std::string>) {});
        shell.tasks.run_until_idle();
    }

    std::vector<milliseconds> starts;  // on the monotonic clock
    std::function<void()> during_check;
    std::optional<std::string> fail_with;
};

class UpdateLoop : public ::testing::Test, public LoopRig {};

TEST_F(UpdateLoop, TimeSinceLastCheck) {
    Updates& updates = state->updates;
    EXPECT_EQ(time_since_last_check(updates, *clock), none);
    *updates.last_check.lock() = clock->monotonic_now();
    EXPECT_EQ(time_since_last_check(updates, *clock), 0ns);
    shell.tasks.advance(5s);
    EXPECT_EQ(time_since_last_check(updates, *clock), 5s);
    // A clock that reads earlier than the stored start gives zero.
    *updates.last_check.lock() = clock->monotonic_now() + 1s;
    EXPECT_EQ(time_since_last_check(updates, *clock), 0ns);
}

TEST_F(UpdateLoop, TheFirstCheckComesTenSecondsAfterStartThenSixHoursAfterItsStart) {
    // The first check takes an hour; the six hours still count from its start.
    during_check = [this] {
        if (starts.size() == 1) clock->skew += 1h;
    };
    schedule_update_checks(shell, true);
    advance_to(9999ms);
    EXPECT_TRUE(starts.empty());
    advance_to(10s);
    EXPECT_EQ(starts, std::vector<milliseconds>{10s});
    EXPECT_EQ(update_events().size(), 2u);  // "checking", then the answer

    advance_to(10s + 21600s - 1h - 1ms);
    EXPECT_EQ(starts.size(), 1u);
    advance_to(10s + 21600s - 1h);
    EXPECT_EQ(starts, (std::vector<milliseconds>{10s, 10s + 21600s}));
}

TEST_F(UpdateLoop, AManualCheckMovesTheNextPeriodicOneBack) {
    struct Case {
        milliseconds manual_at;
        milliseconds until;
        std::vector<milliseconds> starts;
    };
    const Case cases[] = {
        // Before the first periodic check: the loop finds 7 s elapsed at 10 s and waits on.
        {3s, 21603s + 1s, {3s, 21603s}},
        // Two hours after a periodic check: at the old deadline four hours have passed.
        {10s + 2h, 10s + 8h + 1s, {10s, 10s + 2h, 10s + 8h}},
    };
    for (const auto& c : cases) {
        LoopRig run;
        schedule_update_checks(run.shell, true);
        run.advance_to(c.manual_at);
        run.manual_check();
        run.advance_to(c.starts.back() - 1ms);
        EXPECT_EQ(run.starts.size(), c.starts.size() - 1) << c.manual_at.count();
        run.advance_to(c.until);
        EXPECT_EQ(run.starts, c.starts) << c.manual_at.count();
    }
}

TEST_F(UpdateLoop, ScheduleWithTheSameValueChangesNothing) {
    schedule_update_checks(shell, false);  // no loop: nothing happens
    EXPECT_EQ(*state->updates.check_task.lock(), nullptr);
    schedule_update_checks(shell, true);
    const auto loop = *state->updates.check_task.lock();
    advance_to(5s);
    schedule_update_checks(shell, true);  // the running loop keeps its current wait
    EXPECT_EQ(*state->updates.check_task.lock(), loop);
    advance_to(10s + 21600s);
    EXPECT_EQ(starts, (std::vector<milliseconds>{10s, 10s + 21600s}));
}

TEST_F(UpdateLoop, TurnedOffWhileWaitingNoCheckFollows) {
    schedule_update_checks(shell, true);
    advance_to(5s);
    schedule_update_checks(shell, false);
    EXPECT_EQ(*state->updates.check_task.lock(), nullptr);
    advance_to(30h);
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(UpdateLoop, TurnedOnAgainTheSixHoursRunFromTheLastStart) {
    struct Case {
        milliseconds on_again_at;
        milliseconds next_start;
    };
    const Case cases[] = {
        {10s + 1h, 10s + 6h},         // five hours later
        {10s + 7h, 10s + 7h + 10s},   // ten seconds later
        {10s + 6h, 10s + 6h + 10s},   // exactly six hours: due, after the shortest wait
    };
    for (const auto& c : cases) {
        LoopRig run;
        schedule_update_checks(run.shell, true);
        run.advance_to(10s);
        ASSERT_EQ(run.starts.size(), 1u);
        run.advance_to(11s);
        schedule_update_checks(run.shell, false);
        run.advance_to(c.on_again_at);
        schedule_update_checks(run.shell, true);
        run.advance_to(c.next_start - 1ms);
        EXPECT_EQ(run.starts.size(), 1u) << c.on_again_at.count();
        run.advance_to(c.next_start);
        EXPECT_EQ(run.starts, (std::vector<milliseconds>{10s, c.next_start})) << c.on_again_at.count();
    }
}

TEST_F(UpdateLoop, OffAndOnWithinSecondsBeforeAnyCheck) {
    schedule_update_checks(shell, true);
    advance_to(2s);
    schedule_update_checks(shell, false);
    advance_to(4s);
    schedule_update_checks(shell, true);
    advance_to(14s - 1ms);
    EXPECT_TRUE(starts.empty());
    advance_to(14s);
    EXPECT_EQ(starts, std::vector<milliseconds>{14s});
}

TEST_F(UpdateLoop, TurnedOffDuringACheckTheCheckEndsAndNoOtherFollows) {
    during_check = [this] { schedule_update_checks(shell, false); };
    schedule_update_checks(shell, true);
    advance_to(10s);
    ASSERT_EQ(starts.size(), 1u);
    // The check was not cut short: its answer is stored and sent.
    EXPECT_EQ(status().state, UpdateState::up_to_date);
    EXPECT_EQ(update_events().size(), 2u);
    advance_to(30h);
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(UpdateLoop, WhileAnUpdateIsReadyDueChecksLeaveEverythingAlone) {
    hold_downloaded("1.3.0");
    const UpdateStatus ready{UpdateState::ready, "1.3.0", "Held notes.", none, 99};
    set_status(ready);
    schedule_update_checks(shell, true);
    advance_to(2h);
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(status(), ready);
    EXPECT_EQ(*state->updates.last_check.lock(), none);
    // The loop kept looking every 10 s: once the status leaves "ready", a check follows.
    set_status({UpdateState::error, none, none, "The download of Pellan 1.4.0 failed", 99});
    advance_to(2h + 10s);
    EXPECT_EQ(starts, std::vector<milliseconds>{2h + 10s});
}

TEST_F(UpdateLoop, AFailingCheckDoesNotStopTheLoop) {
    fail_with = "out of memory";
    schedule_update_checks(shell, true);
    ::testing::internal::CaptureStderr();
    advance_to(10s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pellan: update check: out of memory\n");
    EXPECT_EQ(status(), (UpdateStatus{UpdateState::error, none, none, "out of memory", none}));
    fail_with.reset();
    advance_to(10s + 21600s);
    EXPECT_EQ(starts, (std::vector<milliseconds>{10s, 10s + 21600s}));
    EXPECT_EQ(status().state, UpdateState::up_to_date);
}

}  // namespace
}  // namespace pellan
