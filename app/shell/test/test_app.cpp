// The shell's test program for the real-window rig: a test-only asset table and a few
// test commands, built on the test variant of the GTK shell.
#include <cstdio>
#include <map>
#include <string>

#include "app/shell/gtk_shell.h"
#include "app/shell/runtime.h"

using namespace pellan::shell;

namespace {

// Builds a small GTK shell program whose page, commands and callbacks let an outside rig try the
// shell with a real window. main fills a configuration with the assets, the policy and the call
// check, adds the callbacks, and hands both to build_gtk_app before entering run. Calls from the
// page reach test_command, which answers through the request's reply, at once or later from a
// callback. Events on the program's side, such as setup, hotkeys and second starts, are reported
// as lines on standard output.
const char* const index_html = R"html(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Pellan shell rig</title>
<link rel="stylesheet" href="/assets/rig.css">
<script>window.inlineRan = true;</script>
<script type="module" src="/assets/rig.js"></script>
</head>
<body>
<header data-pellan-drag-region><h1>Pellan shell rig</h1></header>
<p id="status">waiting for the bridge</p>
<div class="swatch">embedded assets · «quotes» · ✓</div>
</body>
</html>
)html";

const char* const rig_css = R"css(
body { font-family: sans-serif; background: #f4efe6; color: #1d2a35; margin: 0; }
header { background: #2f6f8f; color: white; padding: 16px 24px; }
h1 { margin: 0; font-size: 28px; }
#status { padding: 8px 24px; font-size: 20px; }
.swatch { margin: 16px 24px; padding: 24px; background: #e07a3f; color: white; font-size: 22px; border-radius: 8px; }
)css";

// The violation listener comes first so that the refusals caused further down are recorded. The
// reserved .invalid name would make the fetch fail without a policy too, so the recorded violation
// is what shows that the policy blocked it. As a module the script runs after parsing, when the
// status element exists.
const char* const rig_js = R"js(
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.violations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
});
window.received = [];
window.listening = window.__PELLAN__.listen('test-event', (record) => window.received.push(record.payload));
// Both must be refused by the page's policy.
const inline = document.createElement('script');
inline.textContent = 'window.dynamicInlineRan = true;';
document.head.appendChild(inline);
window.fetchResult = fetch('https://example.invalid/data.json').then(() => 'loaded', (e) => 'blocked: ' + e);
document.getElementById('status').textContent = 'bridge ready';
)js";

// The keys begin with a slash, as in the page's own links to the style sheet and script.
const std::map<std::string, std::string, std::less<>> assets = {
    {"/index.html", index_html},
    {"/assets/rig.css", rig_css},
    {"/assets/rig.js", rig_js},
};

// Text from disk can hold anything; these are the characters that break script text.
const std::string tricky_payload =
    nlohmann::json{{"text", "quote \" apostrophe ' sep \u2028 para \u2029 end </script><!-- \\ ${x} `tick`"}}.dump();

// Replies carry JSON text, so a plain string must be dumped or quoted before it is resolved.
// Returning false for an unknown name leaves the refusal to the shell. The arguments have to be a
// JSON object, since value throws on anything else.
bool test_command(AppHandle& app, Request& request) {
    const auto& args = request.args;
    if (request.command == "echo") {
        request.reply->resolve(args.dump());
        return true;
    }
    if (request.command == "refuse") {
        request.reply->reject(args.value("text", std::string("refused")));
        return true;
    }
    if (request.command == "who_am_i") {
        // dump adds the quotes and escapes, so the label main is sent as "main" with its quotes.
        request.reply->resolve(nlohmann::json(request.window).dump());
        return true;
    }
    // at throws when the call has no payload, where value would fill in a default.
    if (request.command == "emit_back") {
        // The page's value goes out again as an event payload, unchanged.
        auto status = app.emit_to(request.window, "test-event", args.at("payload").dump());
        status ? request.reply->resolve("null") : request.reply->reject(status.error());
        return true;
    }
    // Goes to all windows, while emit_back answers only the calling one.
    if (request.command == "emit_tricky") {
        auto status = app.emit_all("test-event", tricky_payload);
        status ? request.reply->resolve("null") : request.reply->reject(status.error());
        return true;
    }
    // The callback copies the reply because this function has returned, and its request reference
    // may be gone, by the time the timer fires.
    if (request.command == "later") {
        // Answered from another thread, after a timer.
        app.runtime().after(std::chrono::milliseconds(50), [reply = request.reply] { reply->resolve("\"later\""); });
        return true;
    }
    if (request.command == "clipboard") {
        auto status = app.write_clipboard(args.value("text", std::string()));
        status ? request.reply->resolve("null") : request.reply->reject(status.error());
        return true;
    }
    if (request.command == "pick_folder") {
        app.pick_folder(request.window, "Choose a folder", [reply = request.reply](FolderPick folder) {
            // There are three results: an error rejects, no chosen folder resolves to null, and a
            // folder resolves to its path as a JSON string.
            if (!folder) return reply->reject(folder.error());
            reply->resolve(*folder ? nlohmann::json((*folder)->string()).dump() : "null");
        });
        return true;
    }
    if (request.command == "ask") {
        // The answer is the button's index, so "Yes" gives 0 and "No" gives 1, both valid JSON as
        // they are.
        MessageDialog dialog{.title = "Rig question", .message = args.value("text", std::string()),
                             .buttons = {"Yes", "No"}, .parent = request.window};
        app.show_message(dialog, [reply = request.reply](std::size_t button) { reply->resolve(std::to_string(button)); });
        return true;
    }
    if (request.command == "restart") {
        request.reply->resolve("null");
        app.restart();
    }
    if (request.command == "window") {
        // One window operation by name, for the rig to check against what X reports.
        auto window = app.window(args.value("label", request.window));
        // The label defaults to the calling window, so this is reached when a call names a window
        // that does not exist.
        if (!window) {
            request.reply->reject("no such window");
            return true;
        }
        const std::string op = args.value("op", std::string());
        const bool on = args.value("on", false);
        auto answer = [&](const Status& status) { status ? request.reply->resolve("null") : request.reply->reject(status.error()); };
        // Two levels are told apart: a failed query rejects with its error, while a query that
        // worked resolves to true or false.
        auto query = [&](const Outcome<bool>& out) {
            out ? request.reply->resolve(*out ? "true" : "false") : request.reply->reject(out.error());
        };
        // Each branch replies once, and the last one rejects unknown names so the page is not left
        // waiting. For the theme, off passes no theme at all, not a light one.
        if (op == "show") answer(window->show());
        else if (op == "hide") answer(window->hide());
        else if (op == "focus") answer(window->focus());
        else if (op == "minimize") answer(window->minimize());
        else if (op == "unminimize") answer(window->unminimize());
        else if (op == "visible") query(window->is_visible());
        else if (op == "focused") query(window->is_focused());
        else if (op == "always_on_top") answer(window->set_always_on_top(on));
        else if (op == "skip_taskbar") answer(window->set_skip_taskbar(on));
        else if (op == "theme") answer(window->set_theme(on ? std::optional(Theme::dark) : std::nullopt));
        else if (op == "move") answer(window->move_to(args.value("x", 0), args.value("y", 0)));
        else request.reply->reject("unknown operation " + op);
        return true;
    }
    if (request.command == "autostart") {
        auto changed = app.set_launch_at_login(args.value("enabled", false));
        // The state is read back after the change, so the reply tells what is in force and not
        // what was asked for. A failed change is reported before a failed reading.
        auto enabled = app.launch_at_login_enabled();
        if (!changed) request.reply->reject(changed.error());
        else if (!enabled) request.reply->reject(enabled.error());
        else request.reply->resolve(*enabled ? "true" : "false");
        return true;
    }
    if (request.command == "hotkey") {
        // Control and Alt are fixed; a call chooses only the key, and registers unless it passes
        // register as false.
        Hotkey hotkey{Hotkey::control | Hotkey::alt, args.value("key", "space")};
        if (args.value("register", true)) {
            auto registered = app.register_hotkey(hotkey);
            if (!registered) request.reply->reject(registered.error());
            else request.reply->resolve("null");
        } else {
            app.unregister_hotkey(hotkey);
            request.reply->resolve("null");
        }
        return true;
    }
    if (request.command == "quit") {
        // The reply goes out before exit, which ends the loop that serves the page.
        request.reply->resolve("null");
        app.exit(0);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool hidden = false;
    // Starts at 1 to skip the program name and accepts the flag at any position.
    for (int i = 1; i < argc; ++i) hidden = hidden || std::string_view(argv[i]) == "--hidden";

    ShellConfig config;
    config.product_name = "Pellan Shell Rig";
    config.version = "0.0.1-rig";
    config.identifier = "app.pellan.shell-rig";
    // The window is created hidden; setup shows it unless the program was started with --hidden.
    config.windows.push_back({.label = "main", .page = "index.html", .title = "Pellan Shell Rig", .width = 800,
                              .height = 500, .min_width = 400, .min_height = 300, .visible = false, .center = true});
    // script-src 'self' lets the rig's script file load but refuses the inline script it creates,
    // and connect-src 'self' refuses its fetch to another host. The inline script written in the
    // page itself can run only if its hash is added to script-src.
    config.content_security_policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; "
        "img-src 'self' data:; font-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'";
    config.asset = [](std::string_view key) -> std::optional<std::string> {
        auto it = assets.find(key);
        if (it == assets.end()) return std::nullopt;
        return it->second;
    };

    // The program's permission table arrives with its configuration; here, one refusal.
    config.check_call = [](const CallContext& call) -> std::optional<std::string> {
        // A returned text refuses the call and an empty optional allows it. Calls that are not
        // local are refused whatever their name.
        if (!call.local || call.call == "plugin:window|forbidden") return command_not_allowed(call.call);
        return std::nullopt;
    };

    AppBuilder builder;
    builder.window_state.excluded = {"quick", "settings"};
    builder.launch_at_login_args = {"--autostart"};
    // Focus comes last because a hidden or minimized window cannot take it. The results are
    // ignored, and without a main window nothing happens.
    auto show_main = [](AppHandle& app) {
        if (auto main = app.window("main")) {
            main->unminimize();
            main->show();
            main->focus();
        }
    };
    builder.on_second_instance = [show_main](AppHandle& app, std::vector<std::string> args, std::string) {
        std::printf("rig: second start with %zu arguments\n", args.size());
        // Output to a pipe is buffered in blocks, so without the flush a reader would see the line
        // late or only at exit.
        std::fflush(stdout);
        show_main(app);
    };
    builder.on_setup = [hidden, show_main](AppHandle& app) -> Status {
        if (!hidden) show_main(app);
        std::printf("rig: set up\n");
        std::fflush(stdout);
        return Ok{};
    };
    // Control+Alt+key toggles the main window, as the program's show shortcut does.
    builder.on_hotkey = [show_main](AppHandle& app, const Hotkey& hotkey, KeyState state) {
        // One key stroke also brings a release; acting on it too would undo the toggle.
        if (state != KeyState::pressed) return;
        std::printf("rig: hotkey %s\n", hotkey.key.c_str());
        std::fflush(stdout);
        auto main = app.window("main");
        if (!main) return;
        auto visible = main->is_visible();
        auto focused = main->is_focused();
        // Hides only a window known to be both visible and focused. One that is open behind others
        // is brought forward instead, and a failed query counts as no, so the window is shown.
        if (visible && *visible && focused && *focused) main->hide();
        else show_main(app);
    };
    builder.on_command = test_command;
    builder.on_window_event = [](Window& window, WindowEvent& event) {
        // The event is only reported: close_prevented is left as it was, so this callback does not
        // keep the window open.
        if (event.kind == WindowEventKind::close_requested) std::printf("rig: close requested for %s\n", window.label().c_str());
        std::fflush(stdout);
    };

    // The builder and configuration are moved from here and must not be used afterwards.
    auto app = build_gtk_app(std::move(builder), std::move(config), argc, argv);
    if (!app) {
        std::fprintf(stderr, "error while building the rig app: %s\n", app.error().c_str());
        return 1;
    }
    return (*app)->run();
}
