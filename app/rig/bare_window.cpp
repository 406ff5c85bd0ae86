// The floor the window benchmark measures Pellan against: one GTK window with one WebKit
// view, a reply-capable script message handler shaped like Pellan's bridge, and a page that
// does the road of a keystroke with nothing of Pellan's on it: keydown, a 30 ms timer, an
// empty round trip through the handler, a text change, the next frame.
//
//   pellan-bare-window [--automation] [--editable] [TEXT_FILE]
//
// The page shows TEXT_FILE as plain lines, so that it holds as many as the sheet it is
// compared with; the keys edit nothing. With --editable the lines are an editable text,
// one element a line, with the focus: what typing costs the web view itself before any
// editor's code runs. With --automation (and WEBKIT_INSPECTOR_SERVER set) WebKitWebDriver can
// drive the page, as it drives Pellan's twin.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view page_head = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bare window</title>
<style>
html, body { margin: 0; height: 100%; font: 14px monospace; }
body { display: flex; flex-direction: column; }
#text { flex: 1; margin: 0; padding: 18px 24px; overflow: auto; font: inherit; line-height: 30px; }
#result { height: 30px; padding: 4px 24px; font-variant-numeric: tabular-nums; }
</style></head>
<body><pre id="text"></pre><div id="result"></div>
<script>
'use strict';
const channel = window.webkit.messageHandlers.bare;
// The same envelope as Pellan's bridge: a JSON call, its answer as JSON text.
const invoke = (command, args) =>
  channel.postMessage(JSON.stringify({ command, args })).then((text) => JSON.parse(text));
const text = document.getElementById('text');
const result = document.getElementById('result');
const seed = document.getElementById('seed');
if (text.hasAttribute('data-editable')) {
  for (const line of seed.textContent.split('\n')) {
    const row = document.createElement('div');
    if (line) row.textContent = line;
    else row.append(document.createElement('br'));
    text.append(row);
  }
  text.contentEditable = 'true';
  text.spellcheck = false;
  text.focus();
} else {
  text.textContent = seed.textContent;
}
seed.remove();
let answers = 0;
let timer = 0;
const answer = () => invoke('evaluate', {}).then(() => { result.textContent = String(++answers); });
window.addEventListener('keydown', () => {
  clearTimeout(timer);
  timer = setTimeout(answer, 30);
}, true);
answer().then(() => requestAnimationFrame(() => {
  const after = new MessageChannel();
  after.port1.onmessage = () => performance.mark('bare:first-results-painted');
  after.port2.postMessage(null);
}));
</script>
)";

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    // Read as Pellan's shell reads a call, and answered with an empty value.
    char* text = jsc_value_to_string(message);
    g_free(text);
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "null");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

WebKitWebView* the_view = nullptr;

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) { return the_view; }

void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "pellan-bare-window");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    bool automation = false;
    bool editable = false;
    std::string seed;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--automation" || arg == "--editable") {
            if (arg == "--automation") automation = true;
            else editable = true;
            continue;
        }
        std::ifstream file{std::string(arg), std::ios::binary};
        if (!file) {
            g_printerr("pellan-bare-window: cannot read %s\n", argv[i]);
            return 2;
        }
        seed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("pellan-bare-window: no display\n");
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), nullptr);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    the_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 640);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(the_view));

    // The seed goes in as the text of a hidden element that the script reads and removes.
    std::string html(page_head);
    html.insert(html.find("<script>"), "<div id=\"seed\" hidden>" + escaped(seed) + "</div>\n");
    constexpr std::string_view text_tag = "<pre id=\"text\">";
    if (editable) html.replace(html.find(text_tag), text_tag.size(), "<pre id=\"text\" data-editable>");
    html += "</body></html>\n";
    webkit_web_view_load_html(the_view, html.c_str(), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
