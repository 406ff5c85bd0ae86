// The portal's global shortcuts: one session at a time, its shortcuts bound once, its
// Activated and Deactivated signals handed to the program as key presses and releases.
#include "app/shell/portal_shortcuts.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace pellan::shell {

namespace {

// Registers key bindings with the desktop portal over D-Bus and passes its signals to one handler.
// open() probes the portal and subscribes to its signals; bind() then merges the new bindings into
// the wanted list and starts a fresh session for the whole list. That takes two asynchronous
// steps, CreateSession and then BindShortcuts, whose results arrive as Response signals. State
// holds everything the callbacks share, and its generation counter tells an answer to the present
// session from one that has been overtaken. Incoming signals are matched by session path and
// shortcut id before the handler runs.
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* session_interface = "org.freedesktop.portal.Session";
// The portal may start on the first call; a desktop without one answers at once.
constexpr int probe_timeout_ms = 5000;

// A request's or session's object path ends in a token of ours, under the bus name of
// the caller with ':' dropped and '.' made '_'.
std::string sender_part(GDBusConnection* bus) {
    // The name is null on a connection that isn't to a message bus; the part is then empty.
    std::string name = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    // ":1.42" has lost its colon by now and becomes "1_42".
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// Accepts a plain string as well as an object path, so the session handle is read in either
// encoding. Null or any other type gives an empty string, which the caller takes as no session.
// The text is copied, so the variant may be released afterwards.
std::string object_path_text(GVariant* value) {
    if (!value) return {};
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value, nullptr);
    return {};
}

}  // namespace

// Joins the modifiers in a fixed order whatever way they were set: control and shift with key k
// give "CTRL+SHIFT+k". Without modifiers the result is the key alone.
std::string portal_trigger(const Hotkey& hotkey) {
    std::string trigger;
    if (hotkey.modifiers & Hotkey::control) trigger += "CTRL+";
    if (hotkey.modifiers & Hotkey::alt) trigger += "ALT+";
    if (hotkey.modifiers & Hotkey::shift) trigger += "SHIFT+";
    if (hotkey.modifiers & Hotkey::super) trigger += "LOGO+";
    return trigger + hotkey.key;
}

// Shared so that a Response callback can hold a weak pointer and find out whether the owner is
// gone. The Activated, Deactivated and Closed subscriptions hold a raw pointer instead, so they
// must be dropped before the State dies; the destructor of PortalShortcuts does this.
struct PortalShortcuts::State : std::enable_shared_from_this<State> {
    // A reference taken in open() and given back in the destructor.
    GDBusConnection* bus = nullptr;
    Handler handler;
    // The wanted shortcuts, kept when a session ends, since the next session is built from this
    // list. bind() keeps ids and hotkeys unique in it.
    std::vector<HotkeyBinding> bound;
    std::string session;          // the open session's path, empty while there is none
    std::uint64_t generation = 0;  // counts the sessions asked for: a late answer to an older one is dropped
    guint activated = 0;
    guint deactivated = 0;
    // Belongs to one session, unlike the two above, which last as long as the object; 0 means
    // nothing is watched.
    guint session_closed = 0;
    std::vector<guint> waiting;  // Response subscriptions not yet answered
    std::mt19937_64 random{std::random_device{}()};

    // Uses just letters, digits and underscores, because the token becomes an element of an object
    // path. Two tokens made in one generation differ only in the random part, a number of up to 48
    // bits.
    std::string token() { return "pellan_" + std::to_string(generation) + "_" + std::to_string(random() >> 16); }

    // Calls `done` with the Response of the request at `path`, once.
    void on_response(const std::string& path, std::function<void(guint32, GVariant*)> done) {
        struct Wait {
            std::weak_ptr<State> state;
            std::function<void(guint32, GVariant*)> done;
            guint id = 0;
        };
        // The subscription owns this object and deletes it through the free function passed below.
        auto* wait = new Wait{weak_from_this(), std::move(done)};
        wait->id = g_dbus_connection_signal_subscribe(
            bus, portal_name, request_interface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
                auto* wait = static_cast<Wait*>(data);
                // A zero id marks a request already answered, so a second Response does nothing.
                if (wait->id == 0) return;
                g_dbus_connection_signal_unsubscribe(connection, wait->id);
                auto state = wait->state.lock();
                // Takes the id off the list so that the destructor doesn't unsubscribe it again.
                if (state) std::erase(state->waiting, wait->id);
                wait->id = 0;
                if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
                guint32 code = 0;
                GVariant* results = nullptr;
                // The @ format hands out a new reference, released right after the callback; a
                // callback that wants to keep the results needs its own.
                g_variant_get(parameters, "(u@a{sv})", &code, &results);
                wait->done(code, results);
                g_variant_unref(results);
            },
            wait, +[](gpointer data) { delete static_cast<Wait*>(data); });
        waiting.push_back(wait->id);
    }

    // Calls a method of the portal whose answer is a Response on the request path that
    // `handle_token` names; a failed call goes to standard error.
    void request(const char* method, GVariant* parameters, const std::string& handle_token,
                 std::function<void(guint32, GVariant*)> done) {
        // Subscribes before the call goes out, as the Response could otherwise arrive before
        // anyone listens. This works because the request path can be computed beforehand from our
        // bus name and token.
        on_response(std::string(portal_path) + "/request/" + sender_part(bus) + "/" + handle_token, std::move(done));
        g_dbus_connection_call(bus, portal_name, portal_path, shortcuts_interface, method, parameters,
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               +[](GObject* connection, GAsyncResult* result, gpointer) {
                                   GError* error = nullptr;
                                   GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection),
                                                                                   result, &error);
                                   // A reply means only that the request was accepted; its outcome
                                   // comes with the Response. This callback uses no State, so it
                                   // may run after the owner is gone.
                                   if (reply) {
                                       g_variant_unref(reply);
                                       return;
                                   }
                                   std::fprintf(stderr, "pellan: the desktop portal refused global shortcuts: %s\n",
                                                error->message);
                                   g_error_free(error);
                               },
                               nullptr);
    }

    void close_session() {
        // Raised even when no session is open: a CreateSession may still be under way, and its
        // answer must count as overtaken.
        ++generation;
        if (session_closed) g_dbus_connection_signal_unsubscribe(bus, session_closed);
        session_closed = 0;
        if (session.empty()) return;
        g_dbus_connection_call(bus, portal_name, session.c_str(), session_interface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        session.clear();
    }

    // Closes a session that was granted too late. It leaves the session and generation fields
    // alone, since they belong to the newer request.
    void close_stale(const std::string& path) {
        g_dbus_connection_call(bus, portal_name, path.c_str(), session_interface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void open_session() {
        close_session();
        if (bound.empty()) return;
        // Read after close_session() has raised it. With two quick calls to bind() on a new
        // object, the first asks as 1 and the second as 2; the answer to 1 then finds 2 and its
        // session is closed, while the answer to 2 is adopted.
        const std::uint64_t asked = generation;
        const std::string handle_token = token();
        const std::string session_token = token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
        // g_variant_new consumes the builder, so it needs no clearing.
        request("CreateSession", g_variant_new("(a{sv})", &options), handle_token,
                [self = weak_from_this(), asked](guint32 code, GVariant* results) {
                    auto state = self.lock();
                    if (!state) return;
                    // The path is read before the generation check because an overtaken session
                    // must still be closed by its path.
                    GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
                    const std::string path = object_path_text(handle);
                    if (handle) g_variant_unref(handle);
                    if (asked != state->generation) {
                        if (code == 0 && !path.empty()) state->close_stale(path);
                        return;
                    }
                    if (code != 0 || path.empty()) {
                        std::fprintf(stderr, "pellan: the desktop gave no global shortcuts session (answer %u)\n", code);
                        return;
                    }
                    // Set first, since both calls below read the session path from this field.
                    state->session = path;
                    state->watch_session();
                    state->bind_in_session();
                });
    }

    // The portal may end a session itself (the user revoked it); its keys are gone then.
    void watch_session() {
        session_closed = g_dbus_connection_signal_subscribe(
            bus, portal_name, session_interface, "Closed", session.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant*, gpointer data) {
                auto* self = static_cast<State*>(data);
                if (self->session != path) return;
                std::fprintf(stderr, "pellan: the desktop closed the global shortcuts session\n");
                // The wanted list stays, so a later bind() asks for all of it again. Until then
                // signal() drops whatever comes in, as no session is open.
                self->session.clear();
            },
            this, nullptr);
    }

    // Sends the list as it stands now, not as it was when the session was requested, so a shortcut
    // unbound in between is left out.
    void bind_in_session() {
        const std::uint64_t asked = generation;
        const std::string handle_token = token();
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& binding : bound) {
            GVariantBuilder details;
            g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(binding.description.c_str()));
            g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                                  g_variant_new_string(portal_trigger(binding.hotkey).c_str()));
            g_variant_builder_add(&shortcuts, "(sa{sv})", binding.id.c_str(), &details);
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
        request("BindShortcuts",
                g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options), handle_token,
                [self = weak_from_this(), asked](guint32 code, GVariant* results) {
                    auto state = self.lock();
                    // An overtaken answer needs no cleanup here: close_session() has already
                    // closed its session.
                    if (!state || asked != state->generation) return;
                    if (code != 0) {
                        std::fprintf(stderr, "pellan: the desktop did not bind the global shortcuts (answer %u)\n",
                                     code);
                        return;
                    }
                    state->report_missing(results);
                });
    }

    // The user may leave a shortcut out of what the desktop binds.
    void report_missing(GVariant* results) {
        // Null if the entry is absent or has another type; nothing is reported then.
        GVariant* given = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        if (!given) return;
        for (const auto& binding : bound) {
            bool found = false;
            GVariantIter iter;
            const gchar* id = nullptr;
            // Restarts the walk for each binding. With a and b wanted and only a given, the walk
            // for b runs to the end and b is reported; it stays in the wanted list all the same.
            g_variant_iter_init(&iter, given);
            while (!found && g_variant_iter_next(&iter, "(&s@a{sv})", &id, nullptr)) found = binding.id == id;
            if (!found)
                std::fprintf(stderr, "pellan: the desktop did not bind the shortcut “%s”\n", binding.description.c_str());
        }
        g_variant_unref(given);
    }

    void signal(const gchar* member, GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const gchar* path = nullptr;
        const gchar* id = nullptr;
        GVariant* options = nullptr;
        // The path and id point into the parameters and stay valid throughout, while the options
        // are a reference of their own.
        g_variant_get(parameters, "(&o&st@a{sv})", &path, &id, nullptr, &options);
        const gchar* token = nullptr;
        if (!g_variant_lookup(options, "activation_token", "&s", &token)) token = "";
        // Copied before the options are released, because the lookup returned a pointer into them.
        const std::string activation_token = token;
        g_variant_unref(options);
        if (session.empty() || session != path) return;
        // Matches by id, not by keys: the trigger sent was only a preference. The handler gets the
        // hotkey the program asked for, even if the desktop assigned another. An id that was
        // unbound in a running session isn't found and is dropped here.
        auto found = std::find_if(bound.begin(), bound.end(), [&](const HotkeyBinding& b) { return b.id == id; });
        if (found == bound.end()) return;
        const Hotkey hotkey = found->hotkey;  // the handler may bind anew
        const KeyState state = g_strcmp0(member, "Activated") == 0 ? KeyState::pressed : KeyState::released;
        handler(hotkey, state, activation_token);
    }

    // Listens on the portal's own object, not on a session, so one subscription serves successive
    // sessions and signal() has to compare the session path.
    guint subscribe(const char* member) {
        return g_dbus_connection_signal_subscribe(
            bus, portal_name, shortcuts_interface, member, portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* parameters,
                gpointer data) { static_cast<State*>(data)->signal(member, parameters); },
            this, nullptr);
    }
};

std::unique_ptr<PortalShortcuts> PortalShortcuts::open(GDBusConnection* bus, Handler handler) {
    if (!bus) return nullptr;
    GError* error = nullptr;
    // Blocks the caller until the portal answers or the timeout passes. Only the success of the
    // read counts; the version itself is not looked at.
    GVariant* version = g_dbus_connection_call_sync(
        bus, portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        probe_timeout_ms, nullptr, &error);
    if (!version) {
        g_error_free(error);
        return nullptr;
    }
    g_variant_unref(version);
    auto state = std::make_shared<State>();
    state->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    state->handler = std::move(handler);
    state->activated = state->subscribe("Activated");
    state->deactivated = state->subscribe("Deactivated");
    return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(std::move(state)));
}

PortalShortcuts::PortalShortcuts(std::shared_ptr<State> state) : state_(std::move(state)) {}

PortalShortcuts::~PortalShortcuts() {
    auto& s = *state_;
    // Needs the connection, so it comes before the reference is dropped. It also removes the
    // Closed subscription, which points at the State.
    s.close_session();
    for (guint id : s.waiting) g_dbus_connection_signal_unsubscribe(s.bus, id);
    g_dbus_connection_signal_unsubscribe(s.bus, s.activated);
    g_dbus_connection_signal_unsubscribe(s.bus, s.deactivated);
    // The Close goes out before the connection may be dropped.
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
    g_object_unref(s.bus);
}

void PortalShortcuts::bind(const std::vector<HotkeyBinding>& bindings) {
    auto& bound = state_->bound;
    for (const auto& binding : bindings) {
        // Drops entries that share the id or the hotkey, so the latest wins, also within one call.
        // With a on Ctrl+K and b on Ctrl+J, binding a to Ctrl+J removes both and leaves one entry.
        std::erase_if(bound, [&](const HotkeyBinding& b) { return b.id == binding.id || b.hotkey == binding.hotkey; });
        bound.push_back(binding);
    }
    // Reopens even for a single addition, as a running session can't take more shortcuts.
    // Shortcuts bound earlier are sent again with the new ones.
    state_->open_session();
}

void PortalShortcuts::unbind(const Hotkey& hotkey) {
    auto& bound = state_->bound;
    // Tells a list just emptied from one that was empty already, where there is nothing to close.
    // Emptying it while CreateSession is pending raises the generation, so the late session is
    // closed on arrival.
    const auto before = bound.size();
    std::erase_if(bound, [&](const HotkeyBinding& b) { return b.hotkey == hotkey; });
    // A session binds once: one that keeps a shortcut goes on, its dropped one unheard.
    if (bound.empty() && before > 0) state_->close_session();
}

}  // namespace pellan::shell
