// The page bridge: calls from a page answered through WebKit's reply, handed to the
// program on a thread of its own or answered by the shell, and events sent to the pages.
#include "app/shell/gtk_app.h"

#include <cstring>

namespace pellan::shell::gtk {

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool valid_utf8(std::string_view text) {
    // Replies are mostly ASCII: eight bytes at a time up to the first other one.
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    return g_utf8_validate_len(text.data() + at, text.size() - at, nullptr);
}

std::string utf8_valid(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

namespace {

// A page call waiting for its answer. The WebKit reply object lives on the main thread.
// A value goes to the page as its JSON text itself, with no envelope to build and nothing
// parsed here: the page parses it once, and a text that is not JSON fails there. An error
// goes as its text after a NUL, which no JSON text begins with.
class GtkReply final : public Reply {
public:
    GtkReply(std::shared_ptr<MainQueue> queue, WebKitScriptMessageReply* reply, JSCContext* context)
        : queue_(std::move(queue)), reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~GtkReply() override {
        if (!answered_.exchange(true)) reject_text("the command ended without an answer");
    }
    void resolve(std::string value_json) override {
        if (answered_.exchange(true)) return;
        if (!valid_utf8(value_json)) value_json = utf8_valid(value_json);
        send(std::move(value_json));
    }
    void reject(std::string error_text) override {
        if (answered_.exchange(true)) return;
        reject_text(error_text);
    }

private:
    // The text is checked before its NUL goes in front, which UTF-8 checks take for an end.
    void reject_text(std::string_view error_text) {
        std::string text(1, '\0');
        if (valid_utf8(error_text)) text += error_text;
        else text += utf8_valid(error_text);
        send(std::move(text));
    }
    void send(std::string text) {
        auto* reply = reply_;
        auto* context = context_;
        reply_ = nullptr;
        context_ = nullptr;
        queue_->post([reply, context, text = std::move(text)]() mutable {
            // The bytes are handed over whole: no search for a terminator, one conversion.
            auto* owned = new std::string(std::move(text));
            GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                       [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
            JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
    std::shared_ptr<MainQueue> queue_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

}  // namespace

void GtkWin::deliver(std::string_view event, const std::optional<std::string>& payload) {
    if (!view_) return;
    // The payload travels as an argument, never as script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "event", g_variant_new_string(utf8_valid(event).c_str()));
    g_variant_dict_insert_value(&args, "payload", g_variant_new_string(payload ? utf8_valid(*payload).c_str() : ""));
    static constexpr const char* body =
        "if (window.__PELLAN_DELIVER__) window.__PELLAN_DELIVER__(event, payload);";
    webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

gboolean GtkWin::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* self = static_cast<GtkWin*>(data);
    self->app_.page_call(*self, message, reply);
    return TRUE;
}

void GtkApp::page_call(GtkWin& window, JSCValue* message, WebKitScriptMessageReply* webkit_reply) {
    auto reply = std::make_shared<GtkReply>(queue_, webkit_reply, jsc_value_get_context(message));
    nlohmann::json parsed;
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        parsed = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!parsed.is_object() || !parsed.contains("command") || !parsed["command"].is_string()) {
        reply->reject("the call was not understood");
        return;
    }
    std::string command = parsed["command"].get<std::string>();
    nlohmann::json args = parsed.contains("args") ? parsed["args"] : nlohmann::json::object();

    // The label is ours; the page only says what it wants.
    CallContext context{window.label(), command, command.starts_with(calls::prefix),
                        window.view() && own_origin(webkit_web_view_get_uri(window.view()))};
    std::optional<std::string> refusal;
    if (config_.check_call) refusal = config_.check_call(context);
    else if (!context.local) refusal = command_not_allowed(command);
    if (refusal) {
        reply->reject(*refusal);
        return;
    }
    if (context.shell_call) {
        shell_call(window, command, args, reply);
        return;
    }
    requests_->post([this, request = Request{command, std::move(args), window.label(), reply, ++page_calls_}]() mutable {
        bool handled = builder_.on_command && builder_.on_command(*this, request);
        if (!handled) request.reply->reject(command_not_found(request.command));
    });
}

void GtkApp::shell_call(GtkWin& window, const std::string& call, const nlohmann::json& args,
                        const std::shared_ptr<Reply>& reply) {
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
        if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
        return args[key].get<std::string>();
    };
    if (call == calls::listen) {
        if (!text_arg("event")) return reply->reject("the event name is missing");
        return reply->resolve("null");
    }
    if (call == calls::write_clipboard) {
        auto text = text_arg("text");
        if (!text) return reply->reject("the text is missing");
        auto status = write_clipboard(*text);
        return status ? reply->resolve("null") : reply->reject(status.error());
    }
    if (call == calls::close_window) {
        // Answer first: closing the window takes its page, and the reply channel, with it.
        reply->resolve("null");
        queue_->post([w = window.shared_from_this()] { w->close(); });
        return;
    }
    if (call == calls::start_dragging) {
        window.start_dragging();
        return reply->resolve("null");
    }
    if (call == calls::toggle_maximize) {
        window.toggle_maximize();
        return reply->resolve("null");
    }
    if (call == calls::app_version) return reply->resolve(json_string(config_.version));
    if (call == calls::resolve_directory) {
        if (text_arg("directory") != "home") return reply->reject("unknown base directory");
        return reply->resolve(json_string(home_dir().string()));
    }
    reply->reject(command_not_found(call));
}

Status GtkApp::emit_to(std::string_view label, std::string_view event, std::optional<std::string> payload) {
    return emit(std::string(label), event, std::move(payload));
}

Status GtkApp::emit_all(std::string_view event, std::optional<std::string> payload) {
    return emit(std::nullopt, event, std::move(payload));
}

Status GtkApp::emit(std::optional<std::string> label, std::string_view event, std::optional<std::string> payload) {
    if (payload && !nlohmann::json::accept(*payload)) return fail(std::string("the event payload is not JSON"));
    queue_->post([this, label = std::move(label), event = std::string(event), payload = std::move(payload)] {
        for (auto& w : live_windows())
            if (!label || w->label() == *label) w->deliver(event, payload);
    });
    return Ok{};
}

}  // namespace pellan::shell::gtk
