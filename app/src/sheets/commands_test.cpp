// The evaluate command: the engine context it builds from the settings, the live text it
// stores, and its reply, which must be byte for byte what pellan-eval prints.
#include "app/src/sheets/commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/src/common/test_support.h"

namespace pellan {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

// 2026-03-05 14:30:15.25 local time.
DateTime fixed_now() { return *make_date_time(*make_date(2026, 3, 5), 14 * 3600 + 30 * 60 + 15, 250'000'000); }

// The clock is passed as a plain function pointer, which cannot carry state, so the count lives
// outside it. A test that uses it must set it to zero first.
int clock_reads = 0;
DateTime counting_clock() {
    ++clock_reads;
    return fixed_now();
}

AppState state_with(Settings settings) { return AppState("/nonexistent/config", std::move(settings), false); }

TEST(EngineContext, TakesTheSixSettingsAndTheMoment) {
    Settings settings;
    settings.globals = "rate = 3";
    settings.decimals = 2;
    settings.acceptBothSeparators = false;
    settings.numberFormat = NumberFormat::space;
    settings.dateFormat = DateFormat::iso;
    // Both values are tried, so a flag that was fixed either way would fail one round.
    for (const auto& [kb_bytes, is_1024] : {std::pair{1000, false}, std::pair{1024, true}}) {
        settings.kbBytes = static_cast<std::uint16_t>(kb_bytes);
        const EngineContext context = engine_context(settings, fixed_now());
        EXPECT_EQ(context.kilobyte_is_1024, is_1024) << kb_bytes;
        EXPECT_EQ(context.globals, "rate = 3");
        EXPECT_EQ(context.decimals, 2u);
        EXPECT_FALSE(context.acceptBothSeparators);
        EXPECT_EQ(context.numberFormat, NumberFormat::space);
        EXPECT_EQ(context.dateFormat, DateFormat::iso);
        EXPECT_EQ(context.now, fixed_now());
    }
}

TEST(EvaluateCommand, StoresTheLiveTextOnlyForAnOpenSheet) {
    AppState state = state_with(Settings{});
    // The sheet starts open with saved text and no live text, so whatever live text is found later
    // came from the command.
    state.open_sheets.lock()->sheets["Budget"] = OpenSheet{"saved", std::nullopt};

    const auto results = evaluate_command(state, "1 + 1\n2 * 3", std::string("Budget"), &fixed_now);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].display, "6");
    EXPECT_EQ(state.open_sheets.lock()->sheets["Budget"].live, "1 + 1\n2 * 3");

    // Covers no id at all and an id that is not open. Both are still evaluated, but neither may
    // add a sheet or touch the text of `Budget`.
    for (const std::optional<std::string>& id : {std::optional<std::string>{}, std::optional<std::string>("Gone")}) {
        const auto other = evaluate_command(state, "5", id, &fixed_now);
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0].display, "5");
        EXPECT_EQ(state.open_sheets.lock()->sheets.size(), 1u);
        EXPECT_EQ(state.open_sheets.lock()->sheets["Budget"].live, "1 + 1\n2 * 3");
    }

    // Once `closed` is set the stored text stays as it was, although `Budget` is still in the map.
    state.open_sheets.lock()->closed = true;
    (void)evaluate_command(state, "after exit", std::string("Budget"), &fixed_now);
    EXPECT_EQ(state.open_sheets.lock()->sheets["Budget"].live, "1 + 1\n2 * 3");
}

TEST(EvaluateCommand, ReadsTheClockOncePerRequest) {
    AppState state = state_with(Settings{});
    clock_reads = 0;
    const auto results = evaluate_command(state, "now\nnow\ntoday", std::nullopt, &counting_clock);
    // Three lines ask for the time but the clock is read once. The count is what shows this, since
    // the clock returns a fixed moment and the lines would look equal anyway.
    EXPECT_EQ(clock_reads, 1);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], results[1]);
    (void)evaluate_command(state, "now", std::nullopt, &counting_clock);
    EXPECT_EQ(clock_reads, 2);
}

TEST(EvaluateCommand, TheReplyShape) {
    AppState state = state_with(Settings{});
    // One line of each kind: a value with a unit, an empty line, an error and a date. The four
    // have the same members, with null where one does not apply.
    EXPECT_EQ(evaluate_reply(evaluate_command(state, "1234.5 km\n\n1/0\ntoday", std::nullopt, &fixed_now)),
              R"([{"kind":"value","display":"1,234.5 km","error":null,"copy":{"formatted":"1,234.5","plain":"1234.5","unit":"km"}},)"
              R"({"kind":"empty","display":null,"error":null,"copy":null},)"
              R"({"kind":"error","display":null,"error":"division by zero","copy":null},)"
              R"({"kind":"value","display":"Thu, 5 Mar 2026","error":null,"copy":null}])");
}

#ifdef PELLAN_EVAL_PROGRAM
std::string run_pellan_eval(const std::string& arguments, const std::filesystem::path& sheet) {
    // The sheet's path is put in single quotes for the shell, so it must not contain one itself.
    // The options are passed unquoted and have to bring their own quotes.
    const std::string command = std::string(PELLAN_EVAL_PROGRAM) + " --now 2026-03-05T14:30:15 " + arguments + " '" +
                                sheet.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // This text is not JSON, so the comparison in the caller fails and shows the reason.
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    // Takes off just one line end, the one the program prints after its JSON and the command's
    // reply does not have.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The same moment as the `--now` option above, without the quarter second of `fixed_now`, so both
// sides evaluate at an identical time.
DateTime whole_second_now() { return *make_date_time(*make_date(2026, 3, 5), 14 * 3600 + 30 * 60 + 15, 0); }

// The settings travel to the engine as pellan-eval's options do: the same answer, byte
// for byte, for each set of settings.
TEST(EvaluateCommand, AnswersWhatPellanEvalPrints) {
    // The lines are chosen to react to the settings: `345,5` depends on the separators, `1 MB in
    // kB` on the kilobyte size, `today` on the date format, and `rate` exists only through the
    // globals.
    const std::string sheet =
        "# Budget\n"
        "rent = 1200.50\n"
        "food: 345,5\n"
        "rent + food // monthly\n"
        "total\n"
        "20% of rent\n"
        "5 km in m\n"
        "1 MB in kB\n"
        "1234567.891234 * 1000\n"
        "2 / 3\n"
        "today + 3 days\n"
        "now\n"
        "rate * 2\n"
        "1 / 0\n"
        "sqrt(2)\n"
        "\r\n"
        "\"quoted\" \\ text\n";
    TempDir dir;
    write_file(dir / "sheet.txt", sheet);

    // The options and the settings in a row must say the same thing. Whatever a row leaves out is
    // compared too, because it rests on the defaults of both sides being equal.
    const struct {
        const char* options;
        Settings settings;
    } cases[] = {
        {"--globals 'rate = 7'", [] {
             Settings s;
             s.globals = "rate = 7";
             return s;
         }()},
        {"--number-format ro --decimals 2 --kb 1024 --date-format iso --accept-both false --globals 'rate = 1,5'", [] {
             Settings s;
             s.numberFormat = NumberFormat::ro;
             s.decimals = 2;
             s.kbBytes = 1024;
             s.dateFormat = DateFormat::iso;
             s.acceptBothSeparators = false;
             s.globals = "rate = 1,5";
             return s;
         }()},
        {"--number-format space --decimals 4 --date-format numeric --globals 'rate = 2'", [] {
             Settings s;
             s.numberFormat = NumberFormat::space;
             s.decimals = 4;
             s.dateFormat = DateFormat::numeric;
             s.globals = "rate = 2";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        AppState state = state_with(c.settings);
        const std::string expected = run_pellan_eval(c.options, dir / "sheet.txt");
        EXPECT_EQ(evaluate_reply(evaluate_command(state, sheet, std::nullopt, &whole_second_now)), expected)
            << c.options;
    }
}
#endif


// The lines of a packed reply, unpacked: the whole form, or one written against `base`.
std::vector<nlohmann::json> unpacked(const nlohmann::json& reply, const std::vector<nlohmann::json>& base) {
    std::vector<nlohmann::json> lines;
    if (reply.contains("lines")) {
        for (const auto& index : reply["lines"]) lines.push_back(reply["results"][index.get<std::size_t>()]);
        return lines;
    }
    // Starts from the lines already held, cut to the new count if the sheet became shorter.
    lines.assign(base.begin(), base.begin() + std::min(base.size(), reply["count"].get<std::size_t>()));
    lines.resize(reply["count"].get<std::size_t>());
    const auto& changed = reply["changed"];
    for (std::size_t n = 0; n + 1 < changed.size(); n += 2)
        lines[changed[n].get<std::size_t>()] = reply["results"][changed[n + 1].get<std::size_t>()];
    return lines;
}

// Written against the reply before, each edit's reply unpacks to what the whole form gives,
// and names only the lines that changed: lines added, removed, edited, and a variable whose
// new value changes the lines below it.
TEST(EvaluatePackedCommand, AgainstTheReplyBeforeGivesTheSameLinesAsTheWholeForm) {
    AppState state = state_with(Settings{});
    const std::vector<std::string> pool = {"1+1", "", "x = 2", "x * 3", "# Head", "sum", "prev + 1", "5 km in m",
                                           "oops +", "// note", "2"};
    std::uint32_t seed = 42;
    // A small generator that makes the same edits in every run; the unsigned arithmetic wraps by
    // definition. The low 8 bits are dropped because they repeat quickly in such a generator.
    // `below` must not be 0.
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    std::vector<std::string> sheet = {"x = 1", "x * 3"};
    auto text = [&sheet] {
        std::string joined;
        for (std::size_t n = 0; n < sheet.size(); ++n) joined += (n ? "\n" : "") + sheet[n];
        return joined;
    };
    auto first = nlohmann::json::parse(evaluate_packed_command(state, text(), std::nullopt, "main", std::nullopt, &fixed_now));
    std::vector<nlohmann::json> held = unpacked(first, {});
    std::uint64_t rev = first["rev"];
    for (int edit = 0; edit < 400; ++edit) {
        // The position may be one past the last line. An insertion then appends, while removing or
        // replacing does nothing, so unchanged sheets are tested too.
        const auto at = next(static_cast<std::uint32_t>(sheet.size() + 1));
        switch (next(3)) {
            case 0: sheet.insert(sheet.begin() + at, pool[next(static_cast<std::uint32_t>(pool.size()))]); break;
            case 1: if (at < sheet.size()) sheet.erase(sheet.begin() + at); break;
            default: if (at < sheet.size()) sheet[at] = pool[next(static_cast<std::uint32_t>(pool.size()))];
        }
        SCOPED_TRACE(text());
        const auto delta = nlohmann::json::parse(evaluate_packed_command(state, text(), std::nullopt, "main", rev, &fixed_now));
        // Uses another window and no base, so this reply is always whole and does not push the
        // kept replies of "main" out.
        const auto whole = nlohmann::json::parse(evaluate_packed_command(state, text(), std::nullopt, "other", std::nullopt, &fixed_now));
        // Without this check, a reply that fell back to the whole form would unpack correctly and
        // hide that nothing was compared.
        ASSERT_EQ(delta["base"], rev);
        const auto lines = unpacked(delta, held);
        ASSERT_EQ(lines, unpacked(whole, {}));
        std::size_t same = 0;
        for (std::size_t n = 0; n < std::min(lines.size(), held.size()); ++n) same += lines[n] == held[n];
        // A line counts as unchanged only if the same position held the same result. With 5 held
        // lines and 6 new ones of which 4 match, 2 pairs are expected, the added line included.
        EXPECT_EQ(delta["changed"].size() / 2, lines.size() - same);
        // The next edit is written against this reply, so both the lines and the number move on
        // together.
        held = lines;
        rev = delta["rev"];
    }
}

// A sheet so long that three copies of its results would take tens of megabytes: its reply
// is neither numbered nor kept.
TEST(EvaluatePackedCommand, AReplyTooLargeToKeepHasNoNumber) {
    AppState state = state_with(Settings{});
    std::string many;
    for (int n = 0; n < 100'000; ++n) many += std::to_string(n) + "\n";
    const auto reply = nlohmann::json::parse(evaluate_packed_command(state, many, std::nullopt, "main", std::nullopt, &fixed_now));
    EXPECT_FALSE(reply.contains("rev"));
    // The text ends with a line break, which begins one more, empty line after the 100,000
    // numbers.
    EXPECT_EQ(reply["lines"].size(), 100'001u);
    // Looking up "main" creates an empty entry if there is none, so this holds whether or not the
    // window was ever recorded.
    EXPECT_TRUE(state.packed_replies.lock()->windows["main"].empty());
}
}  // namespace
}  // namespace pellan
