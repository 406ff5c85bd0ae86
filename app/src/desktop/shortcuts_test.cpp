// The global shortcuts against the shell's recording fake: what is registered after each
// settings change, suspension and resumption, refusals, and key presses.
#include "app/src/desktop/shortcuts.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/shell/fake_shell.h"
#include "app/src/common/test_support.h"
#include "app/src/common/text.h"
#include "app/src/desktop/quick_panel.h"
#include "app/src/desktop/windows.h"

namespace pellan {
namespace {

using shell::Hotkey;

// The parse result is dereferenced unchecked, so `text` must be one that parse_shortcut accepts.
Hotkey hotkey_of(std::string_view text) { return to_hotkey(*parse_shortcut(text)); }

TEST(ShortcutHotkeys, NameTheKeyAsXDoes) {
    struct Case {
        const char* text;
        std::uint32_t modifiers;
        const char* key;
    };
    // The key is compared as a keysym name, not as the text of the setting: "KeyK" becomes "k",
    // "PageUp" becomes "Prior" and "[" becomes "bracketleft". Modifiers are OR-ed bits, so "F5",
    // which has none, gives 0.
    const Case cases[] = {
        {"Control+Alt+Space", Hotkey::control | Hotkey::alt, "space"},
        {"Control+Alt+Shift+Space", Hotkey::control | Hotkey::alt | Hotkey::shift, "space"},
        {"Super+KeyK", Hotkey::super, "k"},
        {"Ctrl+7", Hotkey::control, "7"},
        {"F5", 0, "F5"},
        {"Alt+F24", Hotkey::alt, "F24"},
        {"Control+Num5", Hotkey::control, "KP_5"},
        {"Control+NumpadAdd", Hotkey::control, "KP_Add"},
        {"Control+PageUp", Hotkey::control, "Prior"},
        {"Alt+Up", Hotkey::alt, "Up"},
        {"Control+[", Hotkey::control, "bracketleft"},
        {"Control+'", Hotkey::control, "apostrophe"},
        {"Control+Enter", Hotkey::control, "Return"},
        {"Control+Backspace", Hotkey::control, "BackSpace"},
        {"Alt+VolumeUp", Hotkey::alt, "XF86AudioRaiseVolume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Hotkey hotkey = hotkey_of(c.text);
        EXPECT_EQ(hotkey.modifiers, c.modifiers);
        EXPECT_EQ(hotkey.key, c.key);
    }
}

TEST(ShortcutHotkeys, OneCombinationHowEverWrittenIsOneHotkey) {
    // The two texts differ in letter case, spacing, order of modifiers and the spelling of
    // control. The ids must agree all the same, because key presses reach handle_shortcut as ids,
    // not as texts.
    EXPECT_EQ(hotkey_of("Control+Alt+Space").id(), hotkey_of("alt + ctrl + space").id());
    EXPECT_NE(hotkey_of("Control+Alt+Space").id(), hotkey_of("Control+Alt+Shift+Space").id());
}

class ShortcutsTest : public ::testing::Test {
protected:
    // `settings` is declared before `state`, so it already holds its defaults when the AppState is
    // made from it here. The window event hook is what lets a closed settings window reach
    // handle_window_event and so resume the shortcuts.
    ShortcutsTest() {
        state = std::make_shared<AppState>("/tmp/config", settings, false);
        shell.manage(state);
        shell.builder.on_hotkey = &shortcut_handler;
        shell.builder.on_window_event = [this](shell::Window& window, shell::WindowEvent& event) {
            handle_window_event(shell, window, event);
        };
    }

    // Calls the effect directly, without taking the settings-update lock. The fixture's `settings`
    // keep the new texts even when the effect refuses them; what the program remembers is in the
    // state's shortcut_state, so tests check that instead.
    Expected<void> apply(std::string show, std::string quick) {
        settings.shortcutShow = std::move(show);
        settings.shortcutQuick = std::move(quick);
        return apply_shortcuts(shell, settings);
    }
    // Held combinations are keyed by hotkey id, so holding "Control+Alt+Space" also refuses "ctrl
    // + alt + space". The value is the error that the fake gives back, which refused() expects
    // word for word in its parentheses.
    void hold(std::string_view text) { shell.held[hotkey_of(text).id()] = "another program holds it"; }
    // Each entry is the modifier bits as a decimal number, a space and the keysym, in the order
    // the fake holds them.
    std::vector<std::string> registered_keys() {
        std::vector<std::string> keys;
        for (const auto& hotkey : shell.hotkeys) keys.push_back(std::to_string(hotkey.modifiers) + " " + hotkey.key);
        return keys;
    }
    // The lock is a temporary that ends with the return statement, so the caller gets a plain copy
    // of the flag and holds nothing.
    bool suspended() { return state->shortcut_state.lock()->suspended; }

    Settings settings = default_settings("/tmp/sheets");
    shell::FakeShell shell;
    std::shared_ptr<AppState> state;
};

// Control and alt together make 6; shift adds 1, which makes 7.
const std::string show_keys = "6 space";   // Control+Alt+Space
const std::string quick_keys = "7 space";  // Control+Alt+Shift+Space
const std::string show_text = "Control+Alt+Space";
const std::string quick_text = "Control+Alt+Shift+Space";

std::string refused(const std::string& text) {
    return "Couldn't use " + text + " as a shortcut; another app may be using it (another program holds it)";
}

TEST_F(ShortcutsTest, ApplyingTheSettings) {
    struct Case {
        const char* name;
        std::string show, quick;
        std::vector<std::string> held;
        bool suspended;
        std::vector<std::string> registered;
        std::optional<std::string> error;
    };
    // The cases run in order on one shell, and its registered hotkeys are not cleared between
    // them. Each apply must therefore drop what the case before it left: "both empty" expects
    // nothing although the first case has just registered two.
    const Case cases[] = {
        {"both, show first", show_text, quick_text, {}, false, {show_keys, quick_keys}, std::nullopt},
        {"both empty: nothing", "", "", {}, false, {}, std::nullopt},
        {"a blank text is no shortcut", "  ", quick_text, {}, false, {quick_keys}, std::nullopt},
        {"show held: refused, quick still registered", show_text, quick_text, {show_text}, false, {quick_keys},
         refused(show_text)},
        {"quick held", show_text, quick_text, {quick_text}, false, {show_keys}, refused(quick_text)},
        {"both held: only the first is told", show_text, quick_text, {show_text, quick_text}, false, {},
         refused(show_text)},
        {"the refusal names the text as written", "ctrl + alt + space", "", {show_text}, false, {},
         refused("ctrl + alt + space")},
        {"suspended: tried, nothing kept", show_text, quick_text, {}, true, {}, std::nullopt},
        {"suspended: a held combination is still told", show_text, quick_text, {quick_text}, true, {},
         refused(quick_text)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.held.clear();
        for (const auto& text : c.held) hold(text);
        // The flag is set directly, not through set_shortcuts_suspended, so hotkeys of the
        // previous case may still be registered when apply runs. The suspended cases thus also
        // check that apply itself removes them.
        state->shortcut_state.lock()->suspended = c.suspended;
        auto done = apply(c.show, c.quick);
        // Success is turned into an empty optional, so one comparison covers both the cases that
        // expect an error and those that expect none.
        EXPECT_EQ(done ? std::nullopt : std::optional(done.error()), c.error);
        EXPECT_EQ(registered_keys(), c.registered);
        // The state's own list must match what the facility really holds, since a later change
        // unregisters from it. With show held, both count one: the refused shortcut must not be
        // listed.
        EXPECT_EQ(state->shortcut_state.lock()->registered.size(), c.registered.size());
        // This lock lasts to the end of the round, unlike the temporaries above, so nothing that
        // takes the shortcut lock may be called below it.
        auto stored = state->shortcut_state.lock();
        // A refusal does not stop the storing: the "show held" case reports an error and still has
        // a stored show shortcut. A text of two spaces trims to nothing and is stored as none.
        EXPECT_EQ(stored->show_shortcut.has_value(), !trim_white_space(c.show).empty());
        if (stored->show_shortcut) {
            // The text is kept as the user wrote it, "ctrl + alt + space" included, because the
            // refusal message quotes it.
            EXPECT_EQ(stored->show_shortcut->second, c.show);
        }
    }
}

// A desktop portal shows each shortcut by its id and description, and binds them together.
TEST_F(ShortcutsTest, BothShortcutsGoToTheFacilityInOneRequestWithTheirNames) {
    ASSERT_TRUE(apply(show_text, quick_text));
    ASSERT_TRUE(apply("", "Control+Alt+KeyK"));
    // One request for each apply, not one for each shortcut: the first carries two bindings, the
    // second just quick, as its show text is empty.
    ASSERT_EQ(shell.bindings_asked.size(), 2u);
    auto named = [](const std::vector<shell::HotkeyBinding>& bindings) {
        std::vector<std::string> names;
        for (const auto& b : bindings) names.push_back(b.id + " " + b.description + " " + b.hotkey.key);
        return names;
    };
    EXPECT_EQ(named(shell.bindings_asked[0]),
              (std::vector<std::string>{"show Show / hide window space", "quick Quick calc panel space"}));
    EXPECT_EQ(named(shell.bindings_asked[1]), (std::vector<std::string>{"quick Quick calc panel k"}));
}

TEST(ShortcutArgument, NamesOneOfTheTwoShortcuts) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string_view> named;
    };
    // The match is exact in case and form. A trailing "--shortcut" has no argument after it and
    // gives none. In the last case the first "--shortcut" decides: "menu" is unknown, and the
    // valid "quick" further on is not looked for.
    const Case cases[] = {
        {{"pellan", "--shortcut", "quick"}, quick_shortcut_id},
        {{"pellan", "--autostart", "--shortcut", "show"}, show_shortcut_id},
        {{"pellan", "--shortcut"}, std::nullopt},
        {{"pellan", "--shortcut", "Quick"}, std::nullopt},
        {{"pellan", "--shortcut=quick"}, std::nullopt},
        {{"pellan", "-shortcut", "quick"}, std::nullopt},
        {{"pellan", "quick"}, std::nullopt},
        {{"pellan", "--shortcut", "menu", "--shortcut", "quick"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(shortcut_argument(c.args), c.named);
    }
}

TEST_F(ShortcutsTest, TheReachIsTheFacilitys) {
    EXPECT_EQ(shortcut_reach(shell), "everywhere");
    // The same shell answers differently after this change, so the reach must be asked for on each
    // call and not remembered.
    shell.reach = shell::HotkeyReach::own_windows;
    EXPECT_EQ(shortcut_reach(shell), "own-windows");
}

TEST_F(ShortcutsTest, AnUnusableTextChangesNothing) {
    ASSERT_TRUE(apply(show_text, quick_text));
    // With the log emptied after a good apply, an empty log below means that the facility got no
    // call at all, not even an unregister followed by a register.
    shell.log.clear();
    struct Case {
        std::string show, quick, error;
    };
    // The second case has a good show text and a bad quick one, so both texts must be parsed
    // before either is stored or registered.
    const Case cases[] = {
        {"Control+Alt+Nope", quick_text, "“Control+Alt+Nope” isn't a valid shortcut"},
        {show_text, "Shift+Space",
         "“Shift+Space”" + testing_support::needs_modifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.show + " / " + c.quick);
        auto done = apply(c.show, c.quick);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.error);
        EXPECT_TRUE(shell.log.empty());
        EXPECT_EQ(registered_keys(), (std::vector<std::string>{show_keys, quick_keys}));
        EXPECT_EQ(state->shortcut_state.lock()->quick_shortcut->second, quick_text);
    }
}

TEST_F(ShortcutsTest, ANewSettingUnregistersTheOldShortcutsFirst) {
    ASSERT_TRUE(apply(show_text, quick_text));
    shell.log.clear();
    // Quick stays the same and is still unregistered and registered again. Since both old hotkeys
    // go before the first new one is asked for, a combination moved from one shortcut to the other
    // is free by then.
    ASSERT_TRUE(apply("Control+Alt+K", quick_text));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hotkey unregister space", "hotkey unregister space",
                                                   "hotkey register k", "hotkey register space"}));
    EXPECT_EQ(registered_keys(), (std::vector<std::string>{"6 k", quick_keys}));
}

TEST_F(ShortcutsTest, SuspendingAndResuming) {
    ASSERT_TRUE(apply(show_text, quick_text));
    ASSERT_TRUE(set_shortcuts_suspended(shell, true));
    EXPECT_TRUE(shell.hotkeys.empty());
    EXPECT_TRUE(suspended());

    // A change while suspended is stored, and takes effect on resuming.
    ASSERT_TRUE(apply(show_text, "Control+Alt+Q"));
    // While suspended, the new shortcuts are registered to find refusals and dropped again, so the
    // facility ends up holding none.
    EXPECT_TRUE(shell.hotkeys.empty());
    ASSERT_TRUE(set_shortcuts_suspended(shell, false));
    EXPECT_FALSE(suspended());
    // Resuming takes no settings, so "6 q" can come only from what the suspended apply stored.
    EXPECT_EQ(registered_keys(), (std::vector<std::string>{show_keys, "6 q"}));

    // Resuming while not suspended registers the stored shortcuts afresh.
    shell.log.clear();
    ASSERT_TRUE(set_shortcuts_suspended(shell, false));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hotkey unregister space", "hotkey unregister q",
                                                   "hotkey register space", "hotkey register q"}));
}

TEST_F(ShortcutsTest, ResumingTellsARefusal) {
    ASSERT_TRUE(apply(show_text, quick_text));
    ASSERT_TRUE(set_shortcuts_suspended(shell, true));
    // The combination is taken after the suspension has freed it, as another program could do
    // while a shortcut is being recorded. Resuming must then report show and still register quick.
    hold(show_text);
    auto resumed = set_shortcuts_suspended(shell, false);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), refused(show_text));
    EXPECT_EQ(registered_keys(), (std::vector<std::string>{quick_keys}));
}

TEST_F(ShortcutsTest, SuspendingWaitsForASettingsUpdate) {
    ASSERT_TRUE(apply(show_text, quick_text));
    // Declared outside the block because the future of std::async waits for its task when
    // destroyed. Inside, it would wait while the update lock that the task needs was still held.
    std::future<Expected<void>> suspending;
    {
        std::lock_guard update(state->settings_update_lock);
        suspending = std::async(std::launch::async, [this] { return set_shortcuts_suspended(shell, true); });
        // Still waiting after 50 ms: the suspension needs the update lock, which this thread
        // holds, and the check below finds both hotkeys still registered.
        EXPECT_EQ(suspending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        std::lock_guard lock(shell.mutex);
        EXPECT_EQ(shell.hotkeys.size(), 2u);
    }
    // Asked for only after the block has released both locks; inside it, get() would wait forever.
    EXPECT_TRUE(suspending.get());
    EXPECT_TRUE(shell.hotkeys.empty());
}

TEST_F(ShortcutsTest, AKeyPressNeverWaitsForARegistration) {
    // The real facility registers on the main thread, which also handles key presses and
    // so takes the shortcut lock: a registration made under that lock would deadlock.
    std::future<Expected<void>> applying;
    // Like `applying`, it outlives the block, so that neither future's destructor waits while the
    // facility is held.
    std::future<void> reading;
    {
        // Holding the fake's mutex stalls the apply inside the facility, as a busy main thread
        // would stall the real one.
        std::unique_lock facility_busy(shell.mutex);
        applying = std::async(std::launch::async, [this] { return apply(show_text, quick_text); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into register_hotkey
        reading = std::async(std::launch::async, [this] { (void)state->shortcut_state.lock()->suspended; });
        // The read must finish while the apply is still stalled. The time limit turns a shortcut
        // lock held across the facility call into a failed expectation; leaving the block then
        // frees both threads, so the test does not hang.
        EXPECT_EQ(reading.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    }
    reading.get();
    EXPECT_TRUE(applying.get());
}

TEST_F(ShortcutsTest, ClosingTheSettingsWindowResumesOnABlockingThread) {
    ASSERT_TRUE(apply(show_text, quick_text));
    // Blocking tasks now queue up instead of running within the call, so the closing can be told
    // apart from the resumption it starts.
    shell.tasks.blocking_inline = false;
    for (bool left_suspended : {true, false}) {
        SCOPED_TRACE(left_suspended);
        ASSERT_TRUE(set_shortcuts_suspended(shell, left_suspended));
        ASSERT_TRUE(open_settings_window(shell));
        shell.user_closes("settings");
        // A task is queued only if the window was closed with the shortcuts suspended; otherwise
        // there is nothing to resume.
        EXPECT_EQ(shell.tasks.pending(), left_suspended ? 1u : 0u);
        shell.tasks.run_until_idle();
        EXPECT_FALSE(suspended());
        EXPECT_EQ(registered_keys(), (std::vector<std::string>{show_keys, quick_keys}));
    }
}

TEST_F(ShortcutsTest, AFailedResumptionAfterTheSettingsWindowIsPrinted) {
    ASSERT_TRUE(apply(show_text, quick_text));
    ASSERT_TRUE(set_shortcuts_suspended(shell, true));
    hold(quick_text);
    ASSERT_TRUE(open_settings_window(shell));
    // Capturing starts before the window closes, because blocking tasks run inline here and the
    // failure is printed during user_closes.
    testing::internal::CaptureStderr();
    shell.user_closes("settings");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pellan: could not restore shortcuts: " + refused(quick_text) + "\n");
}

TEST_F(ShortcutsTest, KeyPresses) {
    struct Case {
        const char* name;
        std::string show, quick;
        std::string pressed;
        shell::KeyState key_state;
        bool main_shown, panel_shown;
    };
    const Case cases[] = {
        {"show toggles the main window", show_text, quick_text, show_text, shell::KeyState::pressed, true, false},
        {"quick toggles the panel", show_text, quick_text, quick_text, shell::KeyState::pressed, false, true},
        {"a release does nothing", show_text, quick_text, show_text, shell::KeyState::released, false, false},
        {"a shortcut no longer set does nothing", "", quick_text, show_text, shell::KeyState::pressed, false, false},
        {"another combination does nothing", show_text, quick_text, "Control+Alt+K", shell::KeyState::pressed, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shell for each case, so that a window shown by one press cannot count for the
        // next. Both windows start hidden, and a toggle therefore shows as visible.
        shell::FakeShell fresh;
        shell::WindowDesc desc;
        desc.label = "main";
        desc.visible = false;
        ASSERT_TRUE(fresh.create_window(desc));
        ASSERT_TRUE(create_quick_panel(fresh));
        // The state must be managed before apply_shortcuts, which stores the parsed shortcuts in
        // it.
        fresh.manage(std::make_shared<AppState>("/tmp/config", settings, false));
        fresh.builder.on_hotkey = &shortcut_handler;
        Settings wanted = settings;
        wanted.shortcutShow = c.show;
        wanted.shortcutQuick = c.quick;
        ASSERT_TRUE(apply_shortcuts(fresh, wanted));
        fresh.press_hotkey(hotkey_of(c.pressed), c.key_state);
        EXPECT_EQ(fresh.window("main")->is_visible().value(), c.main_shown);
        EXPECT_EQ(fresh.window("quick")->is_visible().value(), c.panel_shown);
    }
}

TEST_F(ShortcutsTest, TheShowShortcutHidesTheMainWindowItShowed) {
    shell::WindowDesc desc;
    desc.label = "main";
    desc.visible = false;
    ASSERT_TRUE(shell.create_window(desc));
    // With a tray icon, hiding really hides the window. Without one it would be minimized to stay
    // reachable, and a minimized window still counts as visible.
    shell.tray_icons["pellan"] = shell::TrayIcon{"pellan"};
    ASSERT_TRUE(apply(show_text, quick_text));
    shell.press_hotkey(hotkey_of(show_text));
    EXPECT_TRUE(shell.window("main")->is_visible().value());
    shell.press_hotkey(hotkey_of(show_text));
    EXPECT_FALSE(shell.window("main")->is_visible().value());
}

}  // namespace
}  // namespace pellan
