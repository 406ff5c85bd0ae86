// The dispatcher against the shell's recording fake: which names are commands, the
// argument texts, the inline answers of `evaluate` and `get_settings`, and the tasks.
#include "app/src/desktop/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/shell/fake_shell.h"
#include "app/src/common/test_support.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/sheets/settings.h"
#include "app/src/updates/test/update_fixture.h"

namespace pellan {
namespace {

using shell::FakeShell;
using testing_support::TempDir;

// Drives the command dispatcher through the fake shell: a test sends a named call with JSON
// arguments from a window label, then checks the reply's value, error and number of answers.
// Inline commands have answered by the time `call` returns, while task commands stay unanswered
// until `run_until_idle` runs the queue. The fixture builds an `AppState` over a temporary folder,
// but handlers find it only after `register_state`. `TaskTest` swaps the handler for a small table
// whose functions count their runs, and the update tests use the same calls on another fixture
// that has a manifest server.
class DispatcherTest : public ::testing::Test {
protected:
    // The state is built here but not handed to the shell, so a test can also see what a command
    // answers when it is absent.
    DispatcherTest() {
        shell.builder.on_command = &invoke_handler;
        // Set before the state is built from these settings; the 0.6667 expected for 2 / 3 further
        // down depends on these four decimals.
        settings.decimals = 4;
        state = std::make_shared<AppState>(temp / "config", settings, false);
    }

    void register_state() { shell.manage(state); }

    // Declared first because the initialiser of `settings` reads it. Members are destroyed in
    // reverse order, so the folder also outlasts the fixture's shell and state.
    TempDir temp;
    FakeShell shell;
    Settings settings = default_settings(temp / "sheets");
    std::shared_ptr<AppState> state;
};

TEST_F(DispatcherTest, NamesThatAreNoCommandAreLeftToTheShell) {
    register_state();
    // Near misses of real names: other case, one character short or long, a trailing space, a
    // longer name with a command as its prefix, and the empty name. The last one is built with an
    // explicit length of 9 to keep its NUL after the eight letters; a comparison that stopped at
    // the NUL would take it for `evaluate`.
    for (const std::string& name : std::vector<std::string>{"Evaluate", "EVALUATE", "evaluat", "evaluate_", "evaluate ", "get_Settings",
                             "get_settingz", "", "list_sheets_and_more", "choose_sheets_folder_", "plugin:app|version",
                             std::string("evaluate\0", 9)}) {
        SCOPED_TRACE(name);
        // The arguments would suit `evaluate`, so a name wrongly matched to it would show up as a
        // value rather than as an argument error.
        auto reply = shell.call("main", name, {{"src", "1"}});
        EXPECT_EQ(reply->error, "Command " + name + " not found");
        EXPECT_EQ(shell.tasks.pending(), 0u);
    }
}

TEST_F(DispatcherTest, EvaluateAnswersTheEngineResultsBeforeTheHandlerReturns) {
    register_state();
    // The fixture's `settings` is changed first and then written over the stored copy under its
    // lock. Six decimals are an upper limit here, not padding: 1234.5 still displays as 1,234.5.
    settings.decimals = 6;
    *state->settings.lock() = settings;
    // The newline at the end opens a second, empty line, which is why two results are expected,
    // the last of kind `empty`.
    auto reply = shell.call("main", "evaluate", {{"src", "1234.5 km\n"}});
    ASSERT_TRUE(reply->answered());
    EXPECT_EQ(reply->answers, 1);
    // No task has been run at this point, so an empty queue together with an answered reply shows
    // that the work was done inside the call.
    EXPECT_EQ(shell.tasks.pending(), 0u);
    EXPECT_EQ(reply->value,
              R"([{"kind":"value","display":"1,234.5 km","error":null,)"
              R"("copy":{"formatted":"1,234.5","plain":"1234.5","unit":"km"}},)"
              R"({"kind":"empty","display":null,"error":null,"copy":null}])");
}

// The main window's form: each distinct result once, an index per line, the reply numbered;
// `packed` false or null is the plain form.
TEST_F(DispatcherTest, EvaluatePackedAnswersEachDistinctResultOnce) {
    register_state();
    auto packed = shell.call("main", "evaluate", {{"src", "1+1\n\n1+1"}, {"packed", true}});
    EXPECT_EQ(packed->value,
              R"({"rev":1,"results":[{"kind":"value","display":"2","error":null,)"
              R"("copy":{"formatted":"2","plain":"2","unit":null}},)"
              R"({"kind":"empty","display":null,"error":null,"copy":null}],"lines":[0,1,0]})");
    // Only the start of the text is compared: the plain form is an array and begins with `[{`, the
    // packed one is an object that begins with its `rev`.
    for (const nlohmann::json& plain : {nlohmann::json(false), nlohmann::json(nullptr)}) {
        auto reply = shell.call("main", "evaluate", {{"src", "1+1"}, {"packed", plain}});
        ASSERT_TRUE(reply->value);
        EXPECT_TRUE(reply->value->starts_with("[{")) << *reply->value;
    }
}

// Named as the base, a reply the window was sent gives the next only the changed lines; a
// reply that is not kept for that window, or was another's, gives the whole form.
TEST_F(DispatcherTest, EvaluatePackedAgainstABaseSendsTheChangedLines) {
    register_state();
    // The expected replies below are put together from these two result texts, so the differences
    // between them lie in the numbering and the indexes.
    const std::string two = R"({"kind":"value","display":"2","error":null,"copy":{"formatted":"2","plain":"2","unit":null}})";
    const std::string three = R"({"kind":"value","display":"3","error":null,"copy":{"formatted":"3","plain":"3","unit":null}})";
    // Takes number 1, which the next call names as its base. Both of its lines are 2.
    ASSERT_TRUE(shell.call("main", "evaluate", {{"src", "1+1\n1+1"}, {"packed", true}})->value);
    auto next = shell.call("main", "evaluate", {{"src", "1+1\n1+2\n2"}, {"packed", true}, {"base", 1}});
    EXPECT_EQ(next->value, R"({"rev":2,"base":1,"count":3,"results":[)" + three + "," + two + R"(],"changed":[1,0,2,1]})");
    // The same text again changes no line, yet the reply takes a number of its own, so the window
    // can name it as the next base.
    auto same = shell.call("main", "evaluate", {{"src", "1+1\n1+2\n2"}, {"packed", true}, {"base", 2}});
    EXPECT_EQ(same->value, R"({"rev":3,"base":2,"count":3,"results":[],"changed":[]})");
    // Reply 3 went to `main`, so `quick` cannot build on it and gets the whole form. Its number 4
    // shows that the windows share one count.
    auto other = shell.call("quick", "evaluate", {{"src", "1+1"}, {"packed", true}, {"base", 3}});
    EXPECT_EQ(other->value, R"({"rev":4,"results":[)" + two + R"(],"lines":[0]})");
    // These three replies take the numbers 5 to 7. After them reply 3 is no longer kept for
    // `main`, and naming it gives the whole form as number 8.
    for (int more = 0; more < 3; ++more) shell.call("main", "evaluate", {{"src", "1"}, {"packed", true}});
    auto gone = shell.call("main", "evaluate", {{"src", "1+1"}, {"packed", true}, {"base", 3}});
    EXPECT_EQ(gone->value, R"({"rev":8,"results":[)" + two + R"(],"lines":[0]})");
    // A base that was never sent is not an error: the window gets the whole form and can go on
    // from number 9.
    auto unknown = shell.call("main", "evaluate", {{"src", "1+1"}, {"packed", true}, {"base", 99}});
    EXPECT_EQ(unknown->value, R"({"rev":9,"results":[)" + two + R"(],"lines":[0]})");
}

TEST_F(DispatcherTest, EvaluateUsesTheStoredSettings) {
    register_state();
    // Called from another window label than most tests here, with the decimals coming from the
    // stored settings and not from the request.
    auto reply = shell.call("quick", "evaluate", {{"src", "2 / 3"}});
    ASSERT_TRUE(reply->value);
    EXPECT_NE(reply->value->find(R"("display":"0.6667")"), std::string::npos) << *reply->value;
}

TEST_F(DispatcherTest, EvaluateStoresTheLiveTextOnlyForTheSheetItNames) {
    register_state();
    state->open_sheets.lock()->sheets["Budget"] = OpenSheet{"saved", std::nullopt};
    struct Case {
        const char* name;
        nlohmann::json args;
        // The live text expected on the open sheet afterwards; an empty optional means that the
        // call must leave it unset.
        std::optional<std::string> live;
    };
    // A null `sheetId` counts as an absent one. A name that isn't open still gets its results, but
    // its text is stored nowhere.
    const Case cases[] = {
        {"without sheetId", {{"src", "1 + 1"}}, std::nullopt},
        {"with sheetId null", {{"src", "1 + 1"}, {"sheetId", nullptr}}, std::nullopt},
        {"for a sheet that is not open", {{"src", "1 + 1"}, {"sheetId", "Other"}}, std::nullopt},
        {"for the open sheet, extra keys ignored", {{"src", "1 + 2"}, {"sheetId", "Budget"}, {"extra", 5}}, "1 + 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so text stored by an earlier one cannot pass for the result of
        // this one.
        state->open_sheets.lock()->sheets["Budget"].live.reset();
        auto reply = shell.call("main", "evaluate", c.args);
        EXPECT_TRUE(reply->value) << reply->error.value_or("");
        EXPECT_EQ(state->open_sheets.lock()->sheets["Budget"].live, c.live);
        // Asked with `contains` because `operator[]` would itself create the entry whose absence
        // is being checked.
        EXPECT_FALSE(state->open_sheets.lock()->sheets.contains("Other"));
    }
}

TEST_F(DispatcherTest, ArgumentErrorsNameTheKeyTheCommandAndWhatWasWrong) {
    register_state();
    state->open_sheets.lock()->sheets["Budget"] = OpenSheet{"saved", std::nullopt};
    const std::string src = "invalid args `src` for command `evaluate`: ";
    const std::string sheet = "invalid args `sheetId` for command `evaluate`: ";
    struct Case {
        nlohmann::json args;
        std::string error;
    };
    // An absent key and a null one differ for `src`: the first is reported as missing, the second
    // as a wrong type. Numbers and booleans are quoted in the message, sequences and maps only
    // named. An array payload has no keys, so `src` is missing from it, whereas a bytes payload
    // has a message of its own.
    const Case cases[] = {
        {nlohmann::json::object(), src + "command evaluate missing required key src"},
        {{{"sheetId", "Budget"}}, src + "command evaluate missing required key src"},
        {{{"src", nullptr}}, src + "invalid type: null, expected a string"},
        {{{"src", 5}}, src + "invalid type: integer `5`, expected a string"},
        {{{"src", -5}}, src + "invalid type: integer `-5`, expected a string"},
        {{{"src", 1.5}}, src + "invalid type: floating point `1.5`, expected a string"},
        {{{"src", true}}, src + "invalid type: boolean `true`, expected a string"},
        {{{"src", nlohmann::json::array({"1"})}}, src + "invalid type: sequence, expected a string"},
        {{{"src", nlohmann::json::object({{"text", "1"}})}}, src + "invalid type: map, expected a string"},
        {{{"src", "1"}, {"sheetId", 5}}, sheet + "invalid type: integer `5`, expected a string"},
        {{{"src", "1"}, {"sheetId", false}}, sheet + "invalid type: boolean `false`, expected a string"},
        {{{"src", "1"}, {"packed", "yes"}},
         "invalid args `packed` for command `evaluate`: invalid type: string \"yes\", expected a boolean"},
        {{{"src", "1"}, {"packed", true}, {"base", -1}},
         "invalid args `base` for command `evaluate`: invalid type: integer `-1`, expected a whole number"},
        {{{"src", "1"}, {"packed", true}, {"base", "7"}},
         "invalid args `base` for command `evaluate`: invalid type: string \"7\", expected a whole number"},
        // The first argument error is the answer.
        {{{"src", 1}, {"sheetId", 5}}, src + "invalid type: integer `1`, expected a string"},
        {nlohmann::json::array(), src + "command evaluate missing required key src"},
        {nlohmann::json::binary({1, 2, 3}),
         src + "command evaluate expected a value for key src but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto reply = shell.call("main", "evaluate", c.args);
        EXPECT_EQ(reply->error, c.error);
        // A refused request must also be answered exactly once, or the page would wait for ever or
        // get two replies.
        EXPECT_EQ(reply->answers, 1);
    }
    // A refused request stores nothing, even where it names an open sheet.
    shell.call("main", "evaluate", {{"src", 1}, {"sheetId", "Budget"}});
    EXPECT_EQ(state->open_sheets.lock()->sheets["Budget"].live, std::nullopt);
}

TEST_F(DispatcherTest, GetSettingsAnswersTheWholeStoredSettings) {
    register_state();
    settings.theme = Theme::dark;
    *state->settings.lock() = settings;
    // `get_settings` takes no arguments, and a key it doesn't know is passed over instead of
    // refused.
    auto reply = shell.call("settings", "get_settings", {{"ignored", 1}});
    // Compared as a whole text, so a field that is left out or stale fails the test as well as a
    // wrong theme.
    EXPECT_EQ(reply->value, settings_to_json(settings));
    EXPECT_EQ(shell.tasks.pending(), 0u);
}

TEST_F(DispatcherTest, WithoutTheStateTheInlineCommandsSayWhichCommandMissedIt) {
    // `register_state` is deliberately not called in this test. The arguments are complete, which
    // leaves the absent state as the only reason for an error.
    EXPECT_EQ(shell.call("main", "evaluate", {{"src", "1"}})->error, "state not managed for command `evaluate`");
    EXPECT_EQ(shell.call("main", "get_settings")->error, "state not managed for command `get_settings`");
}

TEST_F(DispatcherTest, SheetCommandsRunAsTasksWithTheirArgumentsInOrder) {
    register_state();
    testing_support::write_file(temp / "sheets" / "Budget.txt", "rent 800");
    // Each call must be unanswered before the queue runs and answered once afterwards. That holds
    // for the refused calls below too, so a task command's argument errors also arrive through its
    // task.
    auto run = [&](std::string_view command, nlohmann::json args) {
        auto reply = shell.call("main", command, std::move(args));
        EXPECT_FALSE(reply->answered()) << command;
        shell.tasks.run_until_idle();
        EXPECT_EQ(reply->answers, 1) << command;
        return reply;
    };
    // The steps build on one another: the file is opened, renamed, then saved under its new name,
    // and so they can't be reordered. Values are JSON texts, which is why the sheet's content
    // comes back inside quotes.
    EXPECT_EQ(run("open_sheet", {{"id", "Budget"}})->value, "\"rent 800\"");
    // `name` is present and valid, so the error must name `id`. As the call is refused, `Budget`
    // still exists for the rename that follows.
    EXPECT_EQ(run("rename_sheet", {{"name", "Rent"}})->error,
              "invalid args `id` for command `rename_sheet`: command rename_sheet missing required key id");
    auto renamed = run("rename_sheet", {{"id", "Budget"}, {"name", "Rent"}});
    ASSERT_TRUE(renamed->value) << renamed->error.value_or("");
    EXPECT_EQ(nlohmann::json::parse(*renamed->value)["id"], "Rent");
    EXPECT_EQ(run("save_sheet", {{"id", "Rent"}, {"text", "rent 900"}})->value, "null");
    EXPECT_EQ(testing_support::read_file(temp / "sheets" / "Rent.txt"), "rent 900");
    // No call selected `Rent` by that name: the current sheet followed the rename of the opened
    // `Budget`.
    EXPECT_EQ(nlohmann::json::parse(run("current_sheet", {})->value.value_or("0"))["id"], "Rent");
    // One entry, because the rename moved the sheet instead of leaving a copy under the old name.
    EXPECT_EQ(nlohmann::json::parse(run("list_sheets", {})->value.value_or("0")).size(), 1u);
    EXPECT_EQ(run("delete_sheet", {{"id", 5}})->error,
              "invalid args `id` for command `delete_sheet`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(run("open_sheet", {{"id", "Nothing"}})->error, "There's no sheet called “Nothing”");
}

TEST_F(DispatcherTest, TheInitialSheetComesOpenedOnlyWhenAsked) {
    register_state();
    testing_support::write_file(temp / "sheets" / "Budget.txt", "rent: 800");
    auto run = [&](nlohmann::json args) {
        auto reply = shell.call("main", "initial_sheet", std::move(args));
        shell.tasks.run_until_idle();
        EXPECT_EQ(reply->answers, 1);
        return reply;
    };
    // Without `open` the reply is the bare list entry. The same entry is expected for `open` false
    // and, one level down, under `entry` when the sheet comes opened.
    const auto entry = nlohmann::json::parse(run(nlohmann::json::object())->value.value_or("0"));
    EXPECT_EQ(entry["id"], "Budget");
    EXPECT_EQ(nlohmann::json::parse(run({{"open", false}})->value.value_or("0")), entry);
    const auto opened = nlohmann::json::parse(run({{"open", true}, {"calculateUpTo", 100}})->value.value_or("0"));
    // `value` returns the given default for an absent key, so a part missing from the reply fails
    // the comparison instead of throwing.
    EXPECT_EQ(opened.value("entry", nlohmann::json()), entry);
    EXPECT_EQ(opened.value("text", ""), "rent: 800");
    // The outer `results` is the whole calculation reply and the inner one its list, so the path
    // leads to the first line's display; the label in `rent: 800` is not part of it.
    EXPECT_EQ(opened.value("/results/results/0/display"_json_pointer, ""), "800");

    const std::string open = "invalid args `open` for command `initial_sheet`: ";
    const std::string limit = "invalid args `calculateUpTo` for command `initial_sheet`: ";
    struct Case {
        nlohmann::json args;
        std::string error;
    };
    // `calculateUpTo` is required only once `open` is true; the calls above left it out without an
    // error. It must be a whole number of zero or more, so both -1 and 1.5 are refused by type.
    const Case cases[] = {
        {{{"open", "yes"}}, open + "invalid type: string \"yes\", expected a boolean"},
        {{{"open", true}}, limit + "command initial_sheet missing required key calculateUpTo"},
        {{{"open", true}, {"calculateUpTo", -1}}, limit + "invalid type: integer `-1`, expected a whole number"},
        {{{"open", true}, {"calculateUpTo", 1.5}}, limit + "invalid type: floating point `1.5`, expected a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(run(c.args)->error, c.error);
    }
}

// The page sends its newest text last, but a save's task may run before or after an
// evaluate sent later; whichever way, the newest text ends in the file after the exit save
// and after a reopening, and nothing older is written over it.
TEST_F(DispatcherTest, TheNewestTextThePageSentWinsWhicheverTaskRunsFirst) {
    register_state();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> calls;  // (command, text), in sending order
        std::string saved;   // the file after the save
        std::string newest;  // the file at the end
    };
    // In the first case the save is the newest, and the older live text must not come back over
    // it. In the second the save's task writes `sent` while `typed after` is already the live
    // text; that text must outlive the save and reach the file at the end.
    const Case cases[] = {
        {"an evaluate cancelled before the save", {{"evaluate", "older"}, {"save_sheet", "newest"}}, "newest", "newest"},
        {"an evaluate of the text typed after the save was sent",
         {{"evaluate", "typed"}, {"save_sheet", "sent"}, {"evaluate", "typed after"}}, "sent", "typed after"},
    };
    const auto file = temp / "sheets" / "Budget.txt";
    for (const auto& c : cases) {
        // Either ending has to bring the newest text to disk, so each case is played twice from
        // the start.
        for (const bool quitting : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (quitting ? ", then the exit save" : ", then a reopening"));
            // File and open sheets both outlive a pass of the loop, so they are reset together
            // before the sheet is opened again.
            testing_support::write_file(file, "on disk");
            *state->open_sheets.lock() = OpenSheets{};
            // The sheet has to be open before the calls, since `evaluate` keeps live text only for
            // an open one.
            shell.call("main", "open_sheet", {{"id", "Budget"}});
            shell.tasks.run_until_idle();
            // Every call arrives before any task runs, so the save runs after the later evaluate.
            for (const auto& [command, text] : c.calls) {
                if (command == "evaluate") shell.call("main", command, {{"src", text}, {"sheetId", "Budget"}});
                else shell.call("main", command, {{"id", "Budget"}, {"text", text}});
            }
            shell.tasks.run_until_idle();
            EXPECT_EQ(testing_support::read_file(file), c.saved);
            if (quitting) {
                // Writes during the call itself, without the task queue, so the file can be read
                // straight afterwards.
                save_all_on_exit(state.get());
            } else {
                // The reopening must answer with the newest text and also have written it, as the
                // file is compared after both endings.
                auto reopened = shell.call("main", "open_sheet", {{"id", "Budget"}});
                shell.tasks.run_until_idle();
                EXPECT_EQ(reopened->value, nlohmann::json(c.newest).dump());
            }
            EXPECT_EQ(testing_support::read_file(file), c.newest);
        }
    }
}

// ---- commands that run as tasks, on a table of the test's own ----

std::atomic<int> bodies_run{0};

// Arguments are read here, before there is a body; a bad one returns early and `bodies_run` stays
// as it was.
Expected<Body> prepare_echo(shell::AppHandle&, const shell::Request& request) {
    auto line = text_arg(request, "line");
    if (!line) return unexpected(line.error());
    // The text is copied into the body, which runs later as a task and so must not refer to the
    // request.
    return Body([line = *line]() -> Answer {
        ++bodies_run;
        return nlohmann::json(line).dump();
    });
}

Expected<Body> prepare_suspend(shell::AppHandle&, const shell::Request& request) {
    auto suspended = flag_arg(request, "suspended");
    // `suspended` is an `Expected`, so this tests whether the reading failed, not whether the flag
    // is false.
    if (!suspended) return unexpected(suspended.error());
    return Body([]() -> Answer {
        ++bodies_run;
        return std::string("null");
    });
}

Expected<Body> prepare_refused(shell::AppHandle&, const shell::Request&) {
    // This body runs but does not count itself, which is why its case below expects 0 bodies.
    return Body([]() -> Answer { return unexpected("There's no open sheet to add to"); });
}

// The exception is thrown inside the body, so the task that runs it has to turn it into an error
// reply.
Expected<Body> prepare_unwritable(shell::AppHandle&, const shell::Request&) {
    // Strict JSON writing refuses bytes that are not UTF-8.
    return Body([]() -> Answer { return nlohmann::json(std::string("\xff")).dump(); });
}

// The functions are the test's own, so under this table `update_status` answers with the
// unwritable value and not with a status. All rows run as tasks.
constexpr Command task_commands[] = {
    {"quick_add_to_sheet", Runs::task, &prepare_echo},
    {"suspend_shortcuts", Runs::task, &prepare_suspend},
    {"hide_quick_panel", Runs::task, &prepare_refused},
    {"update_status", Runs::task, &prepare_unwritable},
};

class TaskTest : public DispatcherTest {
protected:
    // Runs after the base constructor and so replaces the handler set there. The state is never
    // registered, as none of the table's functions uses it.
    TaskTest() {
        // Needs no capture because `task_commands` has static storage.
        shell.builder.on_command = [](shell::AppHandle& app, shell::Request& request) {
            return dispatch(task_commands, app, request);
        };
        // The counter belongs to the whole file and would otherwise carry runs over from an
        // earlier test.
        bodies_run = 0;
    }
};

TEST_F(TaskTest, ATaskCommandIsAnsweredByItsTaskOnce) {
    auto reply = shell.call("quick", "quick_add_to_sheet", {{"line", "2 + 2"}});
    EXPECT_FALSE(reply->answered());
    EXPECT_EQ(shell.tasks.pending(), 1u);
    shell.tasks.run_until_idle();
    EXPECT_EQ(reply->value, "\"2 + 2\"");
    EXPECT_EQ(reply->answers, 1);
}

TEST_F(TaskTest, TasksReadTheirArgumentsAndAnswerTheirBodiesOutcome) {
    struct Case {
        const char* command;
        nlohmann::json args;
        std::optional<std::string> value;
        std::optional<std::string> error;
        int bodies;
    };
    // The string "true" is not taken for a boolean, while an empty string is a valid `line`. Calls
    // refused over an argument must leave the count at 0.
    const Case cases[] = {
        {"suspend_shortcuts", {{"suspended", true}}, "null", std::nullopt, 1},
        {"suspend_shortcuts", {{"suspended", "true"}}, std::nullopt,
         R"(invalid args `suspended` for command `suspend_shortcuts`: invalid type: string "true", expected a boolean)",
         0},
        {"suspend_shortcuts", nlohmann::json::object(), std::nullopt,
         "invalid args `suspended` for command `suspend_shortcuts`: "
         "command suspend_shortcuts missing required key suspended",
         0},
        {"quick_add_to_sheet", {{"line", ""}}, "\"\"", std::nullopt, 1},
        {"hide_quick_panel", nlohmann::json::object(), std::nullopt, "There's no open sheet to add to", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        bodies_run = 0;
        auto reply = shell.call("settings", c.command, c.args);
        shell.tasks.run_until_idle();
        EXPECT_EQ(reply->value, c.value);
        EXPECT_EQ(reply->error, c.error);
        EXPECT_EQ(reply->answers, 1);
        EXPECT_EQ(bodies_run, c.bodies);
    }
}

TEST_F(TaskTest, AValueTheJsonWriterRefusesIsAnsweredWithItsMessage) {
    auto reply = shell.call("main", "update_status");
    shell.tasks.run_until_idle();
    ASSERT_TRUE(reply->error);
    // Only a fragment is compared, since the rest of the message is the JSON library's own
    // wording.
    EXPECT_NE(reply->error->find("invalid UTF-8"), std::string::npos) << *reply->error;
}

// The update commands through the table, against the fixture's local server.
class UpdateCommandsTest : public testing_support::UpdateFixture {
protected:
    UpdateCommandsTest() { shell.builder.on_command = &invoke_handler; }
};

TEST_F(UpdateCommandsTest, UpdateStatusAnswersTheCurrentStatusFromATaskIgnoringArguments) {
    // The time of 42 is arbitrary but recognisable, so the reply can only have come from this
    // stored status.
    set_status({UpdateState::up_to_date, std::nullopt, std::nullopt, std::nullopt, 42});
    auto reply = shell.call("settings", "update_status", {{"manual", false}});
    EXPECT_FALSE(reply->answered());
    shell.tasks.run_until_idle();
    EXPECT_EQ(reply->value, R"({"state":"up-to-date","version":null,"notes":null,"error":null,"checkedAt":42})");
    EXPECT_EQ(reply->answers, 1);
    // Asking for the status is a pure read: it tells no window anything and sends no request.
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(manifest_requests(), 0u);
}

TEST_F(UpdateCommandsTest, CheckForUpdatesAnswersOnceTheManifestRequestHasEnded) {
    publish("1.3.0");
    shell.tasks.blocking_inline = false;  // the manifest request waits on the blocking pool
    auto reply = shell.call("settings", "check_for_updates", {{"manual", false}});
    EXPECT_FALSE(reply->answered());
    shell.tasks.run_until_idle();
    // The reply does not wait for the download the check started.
    EXPECT_EQ(reply->value, json({UpdateState::downloading, "1.3.0", "Faster sums.", std::nullopt, wall_millis()}));
    EXPECT_EQ(reply->answers, 1);
    EXPECT_EQ(manifest_requests(), 1u);
    // `run_until_idle` also ran the download to its end, so the status has moved on to ready while
    // the reply still says downloading.
    EXPECT_EQ(status().state, UpdateState::ready);
}

TEST_F(UpdateCommandsTest, CheckForUpdatesDuringACheckAnswersCheckingWithoutARequest) {
    // With a check already marked as running, a further one must answer with that status and start
    // nothing, hence no request and no event.
    set_status({UpdateState::checking, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    auto reply = shell.call("main", "check_for_updates");
    shell.tasks.run_until_idle();
    EXPECT_EQ(reply->value, R"({"state":"checking","version":null,"notes":null,"error":null,"checkedAt":null})");
    EXPECT_EQ(reply->answers, 1);
    EXPECT_EQ(manifest_requests(), 0u);
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(UpdateCommandsTest, WithoutTheStateTheUpdateCommandsAnswerOnceWithAnError) {
    // A second shell that is given only `setup`, so the commands cannot find what the fixture's
    // own shell holds.
    shell::FakeShell bare;
    bare.builder.on_command = &invoke_handler;
    bare.manage(setup);
    for (const char* command : {"update_status", "check_for_updates"}) {
        SCOPED_TRACE(command);
        auto reply = bare.call("main", command);
        bare.tasks.run_until_idle();
        ASSERT_TRUE(reply->error);
        EXPECT_EQ(reply->answers, 1);
    }
    EXPECT_EQ(manifest_requests(), 0u);
}

TEST(ArgumentReader, AnyValueIsAcceptedButAnAbsentKeyIsMissing) {
    // Builds a request by hand, with no shell behind it; the command name matters only for the
    // error text.
    auto request = [](nlohmann::json args) { return shell::Request{"update_settings", std::move(args), "main", nullptr}; };
    // A null is a value like any other to this reader, and it comes back as JSON null. Only the
    // absent key further down is an error, so callers can tell the two apart.
    auto null_patch = any_arg(request({{"patch", nullptr}}), "patch");
    ASSERT_TRUE(null_patch);
    EXPECT_TRUE(null_patch->is_null());
    EXPECT_EQ(*any_arg(request({{"patch", {{"theme", "dark"}}}}), "patch"), (nlohmann::json{{"theme", "dark"}}));
    auto absent = any_arg(request(nlohmann::json::object()), "patch");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(),
              "invalid args `patch` for command `update_settings`: command update_settings missing required key patch");
}

}  // namespace
}  // namespace pellan
