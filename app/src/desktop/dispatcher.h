// The command dispatcher: the table of the pages' commands, found by the name's length and
// then its bytes, the reader of their JSON arguments and the answers to the page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/shell/shell.h"
#include "app/src/common/expected.h"
#include "app/src/sheets/state.h"

namespace pellan {

// What a command answers: compact JSON text, or one error text meant for the user.
using Answer = Expected<std::string>;

// A command's body with its arguments already read.
using Body = std::function<Answer()>;

// A body that answers through `answer`, exactly once, possibly after it has returned: a body
// that waits on other work hands the reply over instead of holding a worker thread.
using LaterBody = std::function<void(std::function<void(Answer)> answer)>;

enum class Runs : std::uint8_t {
    in_handler,  // answered before `invoke_handler` returns
    task,        // a task of the async runtime; file work that blocks moves on from there
};

struct Command {
    std::string_view name;
    Runs runs;
    // Reads the request's arguments in the table's order and binds them to the body; the
    // first argument error is the answer and the body never runs.
    Expected<Body> (*prepare)(shell::AppHandle& app, const shell::Request& request);
    // Used instead of `prepare` when set; only for task commands.
    Expected<LaterBody> (*prepare_later)(shell::AppHandle& app, const shell::Request& request) = nullptr;
};

// The program's commands.
std::span<const Command> command_table();

// The command named exactly `name` (letter case counts), or none. Only names of the same
// length are compared byte for byte.
const Command* find_command(std::span<const Command> table, std::string_view name);

// The shell's command handler: false for a name that is no command (the shell then
// answers "Command {name} not found"); otherwise the request is answered exactly once.
bool invoke_handler(shell::AppHandle& app, shell::Request& request);
bool dispatch(std::span<const Command> table, shell::AppHandle& app, shell::Request& request);

// ---- the argument reader ----
// Errors read "invalid args `{key}` for command `{command}`: {detail}".

Expected<std::string> text_arg(const shell::Request& request, std::string_view key);
// A string, or none for null or an absent key.
Expected<std::optional<std::string>> optional_text_arg(const shell::Request& request, std::string_view key);
Expected<bool> flag_arg(const shell::Request& request, std::string_view key);
Expected<nlohmann::json> any_arg(const shell::Request& request, std::string_view key);

// The registered `AppState`, or the text that names the command it was missing for.
Expected<std::shared_ptr<AppState>> shared_state(shell::AppHandle& app, std::string_view command);

}  // namespace pellan
