// The command table and the dispatcher: `evaluate` and `get_settings` answer inside the
// handler, every other command answers from a task of the async runtime.
#include "app/src/desktop/dispatcher.h"

#include <atomic>
#include <exception>
#include <utility>

#include "app/shell/runtime.h"
#include "app/src/common/json_text.h"
#include "app/src/desktop/folder_picker.h"
#include "app/src/desktop/freed_memory.h"
#include "app/src/desktop/settings_update.h"
#include "app/src/desktop/shortcuts.h"
#include "app/src/desktop/window_commands.h"
#include "app/src/desktop/windows.h"
#include "app/src/sheets/commands.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/sheet_commands.h"
#include "app/src/sheets/sheet_store.h"
#include "app/src/updates/install.h"
#include "app/src/updates/update_check.h"

namespace pellan {

namespace {

using shell::AppHandle;
using shell::Request;

// The frame shared by the argument errors; `detail` goes in last, unchanged. The key and the
// command name are put between backticks, as the header's format promises.
std::string argument_error(const Request& request, std::string_view key, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + request.command + "`: " + std::string(detail);
}

// Names the command twice, once in the frame and once in the detail: for `line` this ends in
// "command quick_add_to_sheet missing required key line".
std::string missing_key(const Request& request, std::string_view key) {
    return argument_error(request, key, "command " + request.command + " missing required key " + std::string(key));
}

// The JSON reader's words for the value it found.
std::string found_value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null: return "null";
        case Type::boolean: return "boolean `" + value.dump() + "`";
        case Type::number_integer:
        case Type::number_unsigned: return "integer `" + value.dump() + "`";
        case Type::number_float: return "floating point `" + value.dump() + "`";
        // A string brings its own double quotes from `dump`, so it gets no backticks. The
        // `replace` handler matters: the default one throws on ill-formed UTF-8, which would lose
        // the argument error being built.
        case Type::string: return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case Type::array: return "sequence";
        case Type::object: return "map";
        case Type::binary: return "bytes";
        case Type::discarded: break;
    }
    return "nothing";
}

// For `packed` given as 3, `evaluate` answers "invalid args `packed` for command `evaluate`:
// invalid type: integer `3`, expected a boolean".
std::string wrong_type(const Request& request, std::string_view key, const nlohmann::json& value,
                       std::string_view expected) {
    return argument_error(request, key, "invalid type: " + found_value(value) + ", expected " + std::string(expected));
}

// The value of `key`, or none when the key is absent (or the arguments are no object).
Expected<const nlohmann::json*> find_arg(const Request& request, std::string_view key) {
    // Bytes are tested before the object check; otherwise they would fall under "no object" and be
    // reported as an absent key, or silently accepted where the key is optional.
    if (request.args.is_binary())
        return unexpected(argument_error(request, key,
                                         "command " + request.command + " expected a value for key " +
                                             std::string(key) + " but the IPC call used a bytes payload"));
    if (!request.args.is_object()) return nullptr;
    auto found = request.args.find(std::string(key));
    if (found == request.args.end()) return nullptr;
    // Points into `request.args`, so it is good only while the request lives unchanged. The
    // prepare functions therefore take the value out before they bind it to a body, which may run
    // later.
    return &*found;
}

// Settles the reply one way or the other and moves the text out, so the caller's answer is spent
// afterwards.
void send(shell::Reply& reply, Answer answer) {
    if (answer) reply.resolve(std::move(*answer));
    else reply.reject(std::move(answer.error()));
}

// Runs both stages on the calling thread: first the arguments are read, then the body is called.
// The try block spans both, so a standard exception from either one becomes an error answer and
// the page still hears back.
Answer run(const Command& command, AppHandle& app, const Request& request) {
    try {
        auto body = command.prepare(app, request);
        if (!body) return unexpected(std::move(body.error()));
        return (*body)();
    } catch (const std::exception& error) {
        // Chiefly a value the JSON writer refused: its message is the answer.
        return unexpected(error.what());
    }
}

// Starts a body that answers later. The guard keeps a throw after the answer from
// answering twice.
void run_later(const Command& command, AppHandle& app, const Request& request) {
    // The flag is shared because a `std::function` may be copied, and all copies of `answer` must
    // agree on whether the reply was used. An atomic cannot be copied itself, hence the pointer.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Holds its own handle on the reply, since the body may call it long after this function and
    // the request are gone.
    auto answer = [reply = request.reply, answered](Answer outcome) {
        // `exchange` hands back the old value, so of two threads answering at once exactly one
        // sees false and sends; later outcomes are dropped.
        if (!answered->exchange(true)) send(*reply, std::move(outcome));
    };
    try {
        auto body = command.prepare_later(app, request);
        if (!body) return answer(unexpected(std::move(body.error())));
        (*body)(answer);
    } catch (const std::exception& error) {
        // Reached also when the body passed `answer` on and then threw. The first to call wins: if
        // the body had already answered, this text is dropped.
        answer(unexpected(error.what()));
    }
}

// ---- the commands ----

// Binds a body to the application and the registered state; fails, naming the command,
// when there is no state yet.
template <class F>
Expected<Body> with_state(AppHandle& app, const Request& request, F body) {
    // Looked up while preparing, after the caller has read its arguments, so an argument error is
    // reported ahead of missing state.
    auto state = shared_state(app, request.command);
    if (!state) return unexpected(std::move(state.error()));
    // The body shares ownership of the state, which therefore outlives any wait before the task
    // runs. The application is held by address only and must outlive the body. `body` is const
    // inside this lambda, so a mutable lambda cannot be passed in.
    return Body([app = &app, state = std::move(*state), body = std::move(body)]() -> Answer { return body(*app, *state); });
}

// A body's value in its JSON form, or the body's error text.
template <class T, class Write>
Answer written(Expected<T> outcome, Write write) {
    // `write` sees a value only on success; an error text goes out as it is, not as JSON.
    if (!outcome) return unexpected(std::move(outcome.error()));
    return write(*outcome);
}

// Success without a value still needs a JSON text for the page, and that is `null`. The overload
// below does the same for the shell's own status type.
Answer null_or_error(Expected<void> outcome) {
    if (!outcome) return unexpected(std::move(outcome.error()));
    return std::string("null");
}

Answer null_or_error(shell::Status outcome) {
    if (!outcome) return unexpected(std::move(outcome.error()));
    return std::string("null");
}

bool whole_number(const nlohmann::json& value) {
    // The signed branch covers integers stored as signed that are not negative: 0 and 5 pass, -1
    // does not. A float is refused even when it is whole, such as 5.0, and so is a parsed number
    // too large for 64 bits, which the JSON library stores as a float.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Expected<Body> prepare_evaluate(AppHandle& app, const Request& request) {
    auto src = text_arg(request, "src");
    if (!src) return unexpected(std::move(src.error()));
    auto sheet_id = optional_text_arg(request, "sheetId");
    if (!sheet_id) return unexpected(std::move(sheet_id.error()));
    // The main window asks for the packed reply: a long sheet's results in a fraction of
    // the room, never all held at once on the way.
    auto packed = find_arg(request, "packed");
    if (!packed) return unexpected(std::move(packed.error()));
    // Null counts as left out, the same as an absent key; a value such as 1 or "true" is an error,
    // not a yes.
    if (*packed != nullptr && !(*packed)->is_boolean() && !(*packed)->is_null())
        return unexpected(wrong_type(request, "packed", **packed, "a boolean"));
    const bool pack = *packed != nullptr && (*packed)->is_boolean() && (*packed)->get<bool>();
    // With it, `base` names the packed reply the page holds, which this one is written against.
    auto base = find_arg(request, "base");
    if (!base) return unexpected(std::move(base.error()));
    // Stays empty for an absent or null `base`, which keeps "no base" apart from base 0. It is
    // read and checked even when `packed` is off, so a bad `base` fails either way.
    std::optional<std::uint64_t> base_rev;
    if (*base != nullptr && !(*base)->is_null()) {
        if (!whole_number(**base)) return unexpected(wrong_type(request, "base", **base, "a whole number"));
        base_rev = (*base)->get<std::uint64_t>();
    }
    // The request is not captured, only what the body needs from it, so nothing here points back
    // into its arguments.
    return with_state(app, request, [src = std::move(*src), sheet_id = std::move(*sheet_id), pack, base_rev,
                                     window = request.window, order = request.order](AppHandle& app, AppState& state) {
        // Both arms are wrapped in `Answer` to give the conditional a single type. Only the
        // unpacked arm goes through `evaluate_reply`; the packed command delivers its reply ready
        // made.
        auto answer = pack ? Answer(evaluate_packed_command(state, src, sheet_id, window, base_rev, &local_now, order))
                           : Answer(evaluate_reply(evaluate_command(state, src, sheet_id, &local_now, order)));
        // Called once the reply has been built, with the size of the source text in bytes, and
        // also when the answer is an error.
        freed_memory().after_evaluate(app.runtime(), src.size());
        return answer;
    });
}

Expected<Body> prepare_get_settings(AppHandle& app, const Request& request) {
    // Takes a snapshot of the settings first and writes the JSON from that, not from the live
    // state.
    return with_state(app, request,
                      [](AppHandle&, AppState& state) { return Answer(settings_to_json(settings_snapshot(state))); });
}

Expected<Body> prepare_list_sheets(AppHandle& app, const Request& request) {
    return with_state(app, request,
                      [](AppHandle&, AppState& state) { return written(list_sheets_in_folder(state), sheet_list_json); });
}

// With `open` the main window's start takes the first sheet's text and results along.
Expected<Body> prepare_initial_sheet(AppHandle& app, const Request& request) {
    auto open = find_arg(request, "open");
    if (!open) return unexpected(std::move(open.error()));
    if (*open != nullptr && !(*open)->is_boolean() && !(*open)->is_null())
        return unexpected(wrong_type(request, "open", **open, "a boolean"));
    // Absent, null and false all lead to the plain entry. `calculateUpTo` is not read on this
    // path, so a missing or malformed one goes unnoticed here.
    if (*open == nullptr || !(*open)->is_boolean() || !(*open)->get<bool>()) {
        return with_state(app, request, [](AppHandle& app, AppState& state) {
            return written(initial_sheet_entry(app, state), sheet_entry_json);
        });
    }
    auto limit = find_arg(request, "calculateUpTo");
    if (!limit) return unexpected(std::move(limit.error()));
    // Required once `open` is true. An explicit null is not "missing": it passes this line and
    // fails the next with "invalid type: null, expected a whole number".
    if (*limit == nullptr) return unexpected(missing_key(request, "calculateUpTo"));
    if (!whole_number(**limit)) return unexpected(wrong_type(request, "calculateUpTo", **limit, "a whole number"));
    return with_state(app, request,
                      [limit = (*limit)->get<std::uint64_t>(), order = request.order](AppHandle& app, AppState& state) {
                          auto opened = opened_initial_sheet_json(app, state, limit, &local_now, order);
                          // The reply holds the sheet's text.
                          if (opened) freed_memory().after_evaluate(app.runtime(), opened->size());
                          return Answer(std::move(opened));
                      });
}

Expected<Body> prepare_current_sheet(AppHandle& app, const Request& request) {
    return with_state(app, request,
                      [](AppHandle&, AppState& state) { return Answer(optional_sheet_entry_json(current_sheet(state))); });
}

Expected<Body> prepare_create_sheet(AppHandle& app, const Request& request) {
    return with_state(app, request,
                      [](AppHandle& app, AppState& state) { return written(new_sheet(app, state), sheet_entry_json); });
}

Expected<Body> prepare_rename_sheet(AppHandle& app, const Request& request) {
    // Arguments are read one at a time and the first failure returns, so with both `id` and `name`
    // wrong the page hears about `id` alone.
    auto id = text_arg(request, "id");
    if (!id) return unexpected(std::move(id.error()));
    auto name = text_arg(request, "name");
    if (!name) return unexpected(std::move(name.error()));
    return with_state(app, request, [id = std::move(*id), name = std::move(*name)](AppHandle& app, AppState& state) {
        return written(rename_sheet(app, state, id, name), sheet_entry_json);
    });
}

Expected<Body> prepare_delete_sheet(AppHandle& app, const Request& request) {
    auto id = text_arg(request, "id");
    if (!id) return unexpected(std::move(id.error()));
    return with_state(app, request, [id = std::move(*id)](AppHandle& app, AppState& state) {
        return null_or_error(delete_sheet(app, state, id));
    });
}

Expected<Body> prepare_open_sheet(AppHandle& app, const Request& request) {
    auto id = text_arg(request, "id");
    if (!id) return unexpected(std::move(id.error()));
    return with_state(app, request, [id = std::move(*id)](AppHandle&, AppState& state) {
        // The sheet's text becomes a JSON string, quotes and escapes included, since an answer
        // must be JSON: a line break in the text leaves as the two characters \n.
        return written(open_sheet(state, id), [](const std::string& text) { return to_compact_json(Json(text)); });
    });
}

Expected<Body> prepare_save_sheet(AppHandle& app, const Request& request) {
    auto id = text_arg(request, "id");
    if (!id) return unexpected(std::move(id.error()));
    auto text = text_arg(request, "text");
    if (!text) return unexpected(std::move(text.error()));
    // The call's number tells the backend whether this text is newer than the live text.
    return with_state(app, request, [id = std::move(*id), text = std::move(*text),
                                     order = request.order](AppHandle& app, AppState& state) {
        return written(save_sheet(app, state, id, text, order), save_outcome_json);
    });
}

Expected<Body> prepare_reveal_sheets_folder(AppHandle& app, const Request& request) {
    return with_state(app, request,
                      [](AppHandle& app, AppState& state) { return null_or_error(reveal_sheets_folder(app, state)); });
}

Expected<Body> prepare_update_settings(AppHandle& app, const Request& request) {
    // Checks only that the key is there. Any JSON value passes, even null or a number, so judging
    // the patch is left to `update_settings_command`.
    auto patch = any_arg(request, "patch");
    if (!patch) return unexpected(std::move(patch.error()));
    return with_state(app, request, [patch = std::move(*patch)](AppHandle& app, AppState& state) {
        return written(update_settings_command(app, state, patch), settings_to_json);
    });
}

// The picker answers on a thread of its own once the user closes it; no worker waits.
Expected<LaterBody> prepare_choose_sheets_folder(AppHandle& app, const Request& request) {
    // Done by hand because `with_state` builds a `Body`, which must return its answer, while this
    // command needs a `LaterBody`.
    auto state = shared_state(app, request.command);
    if (!state) return unexpected(std::move(state.error()));
    // Returns as soon as the picker has been asked. The state and `answer` travel on with the
    // callback, so neither depends on this body still existing when the user chooses.
    return LaterBody([app = &app, state = std::move(*state), parent = request.window](std::function<void(Answer)> answer) {
        choose_sheets_folder(*app, state, parent, [answer = std::move(answer)](FolderChoice chosen) {
            if (!chosen) return answer(unexpected(std::move(chosen.error())));
            // Success has two forms: a chosen folder goes out as a JSON string, and no choice as
            // `null`, which is not an error.
            answer(*chosen ? to_compact_json(Json(**chosen)) : std::string("null"));
        });
    });
}

// ---- the window commands: thin, but for `quick_add_to_sheet` ----

Expected<Body> prepare_open_settings(AppHandle& app, const Request&) {
    // Needs no `AppState`, so it works without the registered state and cannot fail for lack of
    // it.
    return Body([app = &app] { return null_or_error(open_settings_window(*app)); });
}

Expected<Body> prepare_open_cheatsheet(AppHandle& app, const Request&) {
    return Body([app = &app] { return null_or_error(open_cheatsheet_window(*app)); });
}

Expected<Body> prepare_toggle_main_window(AppHandle& app, const Request&) {
    return Body([app = &app] {
        // The toggle reports nothing back, so the page gets `null` without learning whether the
        // window was shown or hidden.
        toggle_main(*app);
        return Answer(std::string("null"));
    });
}

Expected<Body> prepare_hide_quick_panel(AppHandle& app, const Request&) {
    return Body([app = &app] {
        hide_quick(*app);
        return Answer(std::string("null"));
    });
}

Expected<Body> prepare_quick_add_to_sheet(AppHandle& app, const Request& request) {
    auto line = text_arg(request, "line");
    // The line must be a string, but an empty one passes this check and reaches
    // `quick_add_to_sheet`.
    if (!line) return unexpected(std::move(line.error()));
    return with_state(app, request, [line = std::move(*line)](AppHandle& app, AppState& state) {
        return null_or_error(quick_add_to_sheet(app, state, line));
    });
}

Expected<Body> prepare_suspend_shortcuts(AppHandle& app, const Request& request) {
    // Stricter than `packed` or `open`: an absent key or null is an error, so the page must say
    // which way it wants the shortcuts.
    auto suspended = flag_arg(request, "suspended");
    if (!suspended) return unexpected(std::move(suspended.error()));
    return Body([app = &app, suspended = *suspended] { return null_or_error(set_shortcuts_suspended(*app, suspended)); });
}

// Asks the shell, which may wait for the main thread: never inline.
Expected<Body> prepare_shortcut_reach(AppHandle& app, const Request&) {
    // `dump` throws on text that is not valid UTF-8; `run` catches that and answers with the
    // message.
    return Body([app = &app] { return Answer(nlohmann::json(shortcut_reach(*app)).dump()); });
}

// Both ignore the page's arguments.
Expected<Body> prepare_update_status(AppHandle& app, const Request&) {
    return Body([app = &app] { return update_status_command(*app); });
}

// The check waits for the manifest on the blocking pool and answers from there.
Expected<LaterBody> prepare_check_for_updates(AppHandle& app, const Request&) {
    return LaterBody([app = &app](std::function<void(Answer)> answer) { check_for_updates_command(*app, std::move(answer)); });
}

// The install waits on the blocking pool and answers from there; one that goes ahead never
// answers, since the program starts again.
Expected<LaterBody> prepare_install_update(AppHandle& app, const Request&) {
    return LaterBody([app = &app](std::function<void(Answer)> answer) { install_update_command(*app, std::move(answer)); });
}

// The pages' commands, each with how it runs. `save_sheet` moves its file work on to the
// blocking pool and waits for it there.
constexpr Command commands[] = {
    {"evaluate", Runs::in_handler, &prepare_evaluate},
    {"get_settings", Runs::in_handler, &prepare_get_settings},
    {"list_sheets", Runs::task, &prepare_list_sheets},
    {"initial_sheet", Runs::task, &prepare_initial_sheet},
    {"current_sheet", Runs::task, &prepare_current_sheet},
    {"create_sheet", Runs::task, &prepare_create_sheet},
    {"rename_sheet", Runs::task, &prepare_rename_sheet},
    {"delete_sheet", Runs::task, &prepare_delete_sheet},
    {"open_sheet", Runs::task, &prepare_open_sheet},
    {"save_sheet", Runs::task, &prepare_save_sheet},
    {"choose_sheets_folder", Runs::task, nullptr, &prepare_choose_sheets_folder},
    {"reveal_sheets_folder", Runs::task, &prepare_reveal_sheets_folder},
    {"update_settings", Runs::task, &prepare_update_settings},
    {"open_settings", Runs::task, &prepare_open_settings},
    {"open_cheatsheet", Runs::task, &prepare_open_cheatsheet},
    {"toggle_main_window", Runs::task, &prepare_toggle_main_window},
    {"hide_quick_panel", Runs::task, &prepare_hide_quick_panel},
    {"quick_add_to_sheet", Runs::task, &prepare_quick_add_to_sheet},
    {"suspend_shortcuts", Runs::task, &prepare_suspend_shortcuts},
    {"shortcut_reach", Runs::task, &prepare_shortcut_reach},
    {"check_for_updates", Runs::task, nullptr, &prepare_check_for_updates},
    {"update_status", Runs::task, &prepare_update_status},
    {"install_update", Runs::task, nullptr, &prepare_install_update},
};

}  // namespace

// The span views an array that lasts as long as the program, so pointers found through it never
// dangle.
std::span<const Command> command_table() { return commands; }

// A linear scan that returns the first match, so with a duplicate name the later entry is
// unreachable. The result points into `table` and is valid only as long as the table's storage.
const Command* find_command(std::span<const Command> table, std::string_view name) {
    for (const Command& command : table)
        if (command.name.size() == name.size() && command.name == name) return &command;
    return nullptr;
}

bool dispatch(std::span<const Command> table, AppHandle& app, Request& request) {
    const Command* found = find_command(table, request.command);
    // Nothing has been sent at this point: the reply is untouched, which leaves the shell free to
    // answer for an unknown name.
    if (found == nullptr) return false;
    if (found->runs == Runs::in_handler) {
        // This path calls `prepare` without looking at `prepare_later`, so an entry marked
        // `in_handler` must have `prepare` set. The body also holds up the handler until it is
        // done.
        send(*request.reply, run(*found, app, request));
        return true;
    }
    // The task owns the whole request; nothing waits for it or cancels it.
    app.runtime().spawn([command = *found, app = &app, request = request] {
        // `prepare_later` has to be tested first: the entries that set it leave `prepare` null,
        // and calling that would crash.
        if (command.prepare_later != nullptr) run_later(command, *app, request);
        else send(*request.reply, run(command, *app, request));
    });
    // True means the command was found and taken on; a task may not have started yet, let alone
    // answered.
    return true;
}

bool invoke_handler(AppHandle& app, Request& request) { return dispatch(command_table(), app, request); }

Expected<std::string> text_arg(const Request& request, std::string_view key) {
    auto value = find_arg(request, key);
    if (!value) return unexpected(std::move(value.error()));
    // Only an absent key is "missing". A null is present and falls to the type check below, so the
    // two mistakes read differently to the page. An empty string is accepted.
    if (*value == nullptr) return unexpected(missing_key(request, key));
    if (!(*value)->is_string()) return unexpected(wrong_type(request, key, **value, "a string"));
    return (*value)->get<std::string>();
}

// Two layers: the outer error is a bad argument, while an empty inner optional is a valid "not
// given". Callers must test the outer one before looking inside, and "" stays distinct from none.
Expected<std::optional<std::string>> optional_text_arg(const Request& request, std::string_view key) {
    auto value = find_arg(request, key);
    if (!value) return unexpected(std::move(value.error()));
    if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
    if (!(*value)->is_string()) return unexpected(wrong_type(request, key, **value, "a string"));
    return std::optional<std::string>((*value)->get<std::string>());
}

Expected<bool> flag_arg(const Request& request, std::string_view key) {
    auto value = find_arg(request, key);
    if (!value) return unexpected(std::move(value.error()));
    if (*value == nullptr) return unexpected(missing_key(request, key));
    // No conversion takes place: 0, 1 and "true" are refused.
    if (!(*value)->is_boolean()) return unexpected(wrong_type(request, key, **value, "a boolean"));
    return (*value)->get<bool>();
}

Expected<nlohmann::json> any_arg(const Request& request, std::string_view key) {
    auto value = find_arg(request, key);
    if (!value) return unexpected(std::move(value.error()));
    if (*value == nullptr) return unexpected(missing_key(request, key));
    // Returns a copy, so the value stays usable after the request has gone.
    return **value;
}

Expected<std::shared_ptr<AppState>> shared_state(AppHandle& app, std::string_view command) {
    // Shares ownership with the caller; an empty pointer here means no state has been registered,
    // and it becomes an error so that callers may dereference the result once they have checked
    // it.
    auto state = app.state<AppState>();
    if (!state) return unexpected("state not managed for command `" + std::string(command) + "`");
    return state;
}

}  // namespace pellan
