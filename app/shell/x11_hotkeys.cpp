// X key grabs for the global shortcuts, on GDK's own display connection.
#include "app/shell/x11_hotkeys.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Xlib names its result type with a macro; ours is a type of the same name.
#undef Status

namespace pellan::shell {

namespace {

constexpr unsigned modifier_bits = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// Caps Lock and Num Lock must not stop a shortcut, so each grab is made under all four.
constexpr unsigned lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned x_modifiers(std::uint32_t modifiers) {
    unsigned bits = 0;
    if (modifiers & Hotkey::shift) bits |= ShiftMask;
    if (modifiers & Hotkey::control) bits |= ControlMask;
    if (modifiers & Hotkey::alt) bits |= Mod1Mask;
    if (modifiers & Hotkey::super) bits |= Mod4Mask;
    return bits;
}

struct Grab {
    Hotkey hotkey;
    KeyCode code;
    unsigned modifiers;
    bool down = false;  // pressed and not yet released: a held key's repeats are no new presses
    Time pressed_at = 0;
    bool repeating = false;
};

}  // namespace

struct X11Hotkeys::State {
    Handler handler;
    GdkDisplay* gdk_display = nullptr;
    Display* display = nullptr;
    ::Window root = 0;
    int xi_opcode = -1;
    std::vector<Grab> grabs;
    Time first_repeat_ms = 200;  // below the server's repeat delay, whatever it is

    void ungrab_variants(KeyCode code, unsigned modifiers) {
        for (unsigned variant : lock_variants) XUngrabKey(display, code, modifiers | variant, root);
    }

    GdkFilterReturn filter(XEvent* event) {
        switch (event->type) {
            case KeyPress:
            case KeyRelease: {
                if (event->xkey.window != root) return GDK_FILTER_CONTINUE;
                const bool press = event->type == KeyPress;
                const unsigned modifiers = event->xkey.state & modifier_bits;
                // The release of a held shortcut counts whatever modifiers were let go first.
                auto found = std::find_if(grabs.begin(), grabs.end(), [&](const Grab& g) {
                    return g.code == event->xkey.keycode && !press && g.down;
                });
                if (found == grabs.end())
                    found = std::find_if(grabs.begin(), grabs.end(), [&](const Grab& g) {
                        return g.code == event->xkey.keycode && g.modifiers == modifiers;
                    });
                if (found == grabs.end()) return GDK_FILTER_CONTINUE;
                // With detectable autorepeat a held key sends presses without releases. One
                // sooner than the first repeat can come is a new press whose key's release
                // was lost on the way.
                if (press && found->down) {
                    const bool too_soon = !found->repeating && event->xkey.time - found->pressed_at < first_repeat_ms;
                    if (!too_soon) {
                        found->repeating = true;
                        return GDK_FILTER_REMOVE;
                    }
                }
                // Without it, each repeat is a release and a press of the same time.
                if (!press && found->down && XEventsQueued(display, QueuedAfterReading) > 0) {
                    XEvent next;
                    XPeekEvent(display, &next);
                    if (next.type == KeyPress && next.xkey.keycode == event->xkey.keycode &&
                        next.xkey.time == event->xkey.time)
                        return GDK_FILTER_REMOVE;
                }
                found->down = press;
                if (press) {
                    found->pressed_at = event->xkey.time;
                    found->repeating = false;
                    watch_release();
                }
                const Hotkey hotkey = found->hotkey;  // the handler may ungrab it
                handler(hotkey, press ? KeyState::pressed : KeyState::released);
                return GDK_FILTER_REMOVE;
            }
            // While a key grab is active the server moves focus to the grabbing client and
            // back. GTK would see the program's windows lose focus for the length of the key
            // press; only real focus changes, those made during a grab included, get through.
            case FocusIn:
            case FocusOut:
                if (event->xfocus.mode == NotifyGrab || event->xfocus.mode == NotifyUngrab) return GDK_FILTER_REMOVE;
                if (event->xfocus.mode == NotifyWhileGrabbed) event->xfocus.mode = NotifyNormal;
                return GDK_FILTER_CONTINUE;
            case GenericEvent: {
                if (event->xcookie.extension != xi_opcode || event->xcookie.data == nullptr) return GDK_FILTER_CONTINUE;
                if (event->xcookie.evtype != XI_FocusIn && event->xcookie.evtype != XI_FocusOut)
                    return GDK_FILTER_CONTINUE;
                auto* focus = static_cast<XIFocusInEvent*>(event->xcookie.data);
                if (focus->mode == XINotifyGrab || focus->mode == XINotifyUngrab) return GDK_FILTER_REMOVE;
                if (focus->mode == XINotifyWhileGrabbed) focus->mode = XINotifyNormal;
                return GDK_FILTER_CONTINUE;
            }
            default:
                return GDK_FILTER_CONTINUE;
        }
    }

    // XWayland drops the release of a key whose press moved the focus to another window,
    // and a key thought down would swallow its next press as a repeat: while one is down,
    // the server is asked now and then whether it still is.
    guint release_watch = 0;
    static constexpr guint release_watch_ms = 100;

    void watch_release() {
        if (release_watch == 0) release_watch = g_timeout_add(release_watch_ms, &State::check_released, this);
    }

    static gboolean check_released(gpointer data) {
        auto* self = static_cast<State*>(data);
        char keys[32] = {};
        XQueryKeymap(self->display, keys);
        std::vector<Hotkey> released;
        bool held = false;
        for (auto& g : self->grabs) {
            if (!g.down) continue;
            if (keys[g.code / 8] & (1 << (g.code % 8))) {
                held = true;
            } else {
                g.down = false;
                released.push_back(g.hotkey);
            }
        }
        if (!held) self->release_watch = 0;
        for (const auto& hotkey : released) self->handler(hotkey, KeyState::released);
        return held ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
        return static_cast<State*>(self)->filter(static_cast<XEvent*>(xevent));
    }
};

std::unique_ptr<X11Hotkeys> X11Hotkeys::open(Handler handler) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return nullptr;
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->gdk_display = gdk_display;
    state->display = GDK_DISPLAY_XDISPLAY(gdk_display);
    state->root = DefaultRootWindow(state->display);
    int event_base = 0;
    int error_base = 0;
    if (!XQueryExtension(state->display, "XInputExtension", &state->xi_opcode, &event_base, &error_base))
        state->xi_opcode = -1;
    // A held key then repeats as presses alone, which the filter drops; GDK asks for the
    // same, and asking again costs nothing.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(state->display, True, &detectable);
    unsigned delay = 0, interval = 0;
    if (XkbGetAutoRepeatRate(state->display, XkbUseCoreKbd, &delay, &interval) && delay > 0)
        state->first_repeat_ms = delay * 3 / 4;
    gdk_window_add_filter(nullptr, &State::on_event, state.get());
    return std::unique_ptr<X11Hotkeys>(new X11Hotkeys(std::move(state)));
}

X11Hotkeys::X11Hotkeys(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11Hotkeys::~X11Hotkeys() {
    if (state_->release_watch) g_source_remove(state_->release_watch);
    gdk_window_remove_filter(nullptr, &State::on_event, state_.get());
    gdk_x11_display_error_trap_push(state_->gdk_display);
    for (const auto& g : state_->grabs) state_->ungrab_variants(g.code, g.modifiers);
    gdk_x11_display_error_trap_pop_ignored(state_->gdk_display);
}

Status X11Hotkeys::grab(const Hotkey& hotkey) {
    auto& s = *state_;
    if (std::any_of(s.grabs.begin(), s.grabs.end(), [&](const Grab& g) { return g.hotkey == hotkey; }))
        return fail(std::string("the shortcut is registered already"));
    const KeySym symbol = XStringToKeysym(hotkey.key.c_str());
    if (symbol == NoSymbol) return fail("no key is called " + hotkey.key);
    const KeyCode code = XKeysymToKeycode(s.display, symbol);
    if (code == 0) return fail("the keyboard has no key " + hotkey.key);
    const unsigned modifiers = x_modifiers(hotkey.modifiers);
    gdk_x11_display_error_trap_push(s.gdk_display);
    for (unsigned variant : lock_variants)
        XGrabKey(s.display, code, modifiers | variant, s.root, False, GrabModeAsync, GrabModeAsync);
    const int error = gdk_x11_display_error_trap_pop(s.gdk_display);
    if (error != 0) {
        // Drop the variants that were granted, so a refused shortcut leaves nothing behind.
        gdk_x11_display_error_trap_push(s.gdk_display);
        s.ungrab_variants(code, modifiers);
        gdk_x11_display_error_trap_pop_ignored(s.gdk_display);
        if (error == BadAccess) return fail(std::string("another program holds this key combination"));
        return fail("the X server refused the key grab (error " + std::to_string(error) + ")");
    }
    s.grabs.push_back({hotkey, code, modifiers});
    return Ok{};
}

void X11Hotkeys::ungrab(const Hotkey& hotkey) {
    auto& s = *state_;
    auto found = std::find_if(s.grabs.begin(), s.grabs.end(), [&](const Grab& g) { return g.hotkey == hotkey; });
    if (found == s.grabs.end()) return;
    gdk_x11_display_error_trap_push(s.gdk_display);
    s.ungrab_variants(found->code, found->modifiers);
    gdk_x11_display_error_trap_pop_ignored(s.gdk_display);
    s.grabs.erase(found);
}

}  // namespace pellan::shell
