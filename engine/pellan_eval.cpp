// pellan-eval: evaluates a sheet text (standard input, or the file named) and prints the
// evaluate reply as JSON. A tool for tests and benchmarks, with the default settings unless told.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/calendar.h"
#include "engine/engine.h"

namespace {

using namespace pellan;

// Runs one sheet through the engine from the command line. main answers a help request, lets
// parse_options fill the engine's context, takes the local clock unless --now was given, reads the
// whole input and prints the evaluated lines as JSON. Bad options end with status 2 and the usage
// on standard error, an unreadable file with status 1. Giving --now makes the reply independent of
// when it is run.
constexpr std::string_view usage =
    "usage: pellan-eval [options] [FILE]\n"
    "Evaluates the sheet in FILE (standard input when absent) and prints the results as JSON.\n"
    "  --number-format en|ro|space      default en\n"
    "  --decimals N                     default 6\n"
    "  --date-format long|numeric|iso   default long\n"
    "  --kb 1000|1024                   default 1000\n"
    "  --accept-both true|false         default true\n"
    "  --globals TEXT                   default empty\n"
    "  --now YYYY-MM-DDTHH:MM:SS        default the local clock\n";

// The whole text must be the number: for "12x" the parse stops at the x, short of the end, and is
// refused. An empty text, a leading space or plus sign, a minus for an unsigned type and a value
// too large for Int are refused as well.
template <class Int>
std::optional<Int> parse_int(std::string_view text) {
    Int n{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// "YYYY-MM-DDTHH:MM:SS", the date a real one and the time within the day.
std::optional<DateTime> parse_now(std::string_view text) {
    const std::size_t t = text.find('T');
    if (t == std::string_view::npos || t < 6) return std::nullopt;
    const std::string_view date = text.substr(0, t);
    const std::string_view time = text.substr(t + 1);
    // The dashes are looked for from the right, so a minus before the year stays with the year:
    // "-0044-03-15" splits into -0044, 03 and 15. With no dash, or a single one, month_dash comes
    // out as npos or 0 and the text is refused below.
    const std::size_t day_dash = date.rfind('-');
    const std::size_t month_dash = date.rfind('-', day_dash - 1);
    if (month_dash == std::string_view::npos || month_dash == 0 || time.size() != 8 || time[2] != ':' ||
        time[5] != ':') {
        return std::nullopt;
    }
    // Fixes the width, so "3" and "003" are refused, and parsing as unsigned keeps out a sign such
    // as "-3".
    const auto two_digits = [](std::string_view s) {
        return s.size() == 2 ? parse_int<unsigned>(s) : std::nullopt;
    };
    const auto year = parse_int<int>(date.substr(0, month_dash));
    const auto month = two_digits(date.substr(month_dash + 1, day_dash - month_dash - 1));
    const auto day = two_digits(date.substr(day_dash + 1));
    const auto hours = two_digits(time.substr(0, 2));
    const auto minutes = two_digits(time.substr(3, 2));
    const auto seconds = two_digits(time.substr(6, 2));
    if (!year || !month || !day || !hours || !minutes || !seconds || *hours > 23 || *minutes > 59 ||
        *seconds > 59) {
        return std::nullopt;
    }
    // The fields have only the right shape so far; make_date decides whether such a day exists.
    const auto calendar_date = make_date(*year, *month, *day);
    if (!calendar_date) return std::nullopt;
    // The time goes in as seconds since midnight: 13:45:30 is 46800 + 2700 + 30 = 49530.
    return make_date_time(*calendar_date, *hours * 3600 + *minutes * 60 + *seconds, 0);
}

// now_given is kept beside the context because context.now can't itself show whether it was set;
// main fills it in when the flag is false. An empty file means standard input.
struct Options {
    EngineContext context;
    bool now_given = false;
    std::optional<std::string> file;
};

// Reads the options into `options`; on a bad one, the message for standard error.
std::optional<std::string> parse_options(int argc, char** argv, Options& options) {
    EngineContext& c = options.context;
    // Set before the arguments are read so that options overwrite them. They must agree with the
    // defaults stated in the usage text.
    c.decimals = 6;
    c.acceptBothSeparators = true;
    c.kilobyte_is_1024 = false;
    c.numberFormat = NumberFormat::en;
    c.dateFormat = DateFormat::long_form;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Anything without two leading dashes is the file name, and a second one is an error. A
        // repeated option is not: the last value wins.
        if (!arg.starts_with("--")) {
            if (options.file) return "only one file can be given, not also '" + std::string(arg) + "'";
            options.file = std::string(arg);
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first equals sign, so the value may hold more of them: "--globals=a=1"
        // gives the value "a=1".
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Checked before a value is fetched, so an unknown option is reported as unknown even when
        // it comes last. A new option needs its name here as well as a branch below.
        const bool known = name == "--number-format" || name == "--decimals" || name == "--date-format" ||
                           name == "--kb" || name == "--accept-both" || name == "--globals" || name == "--now";
        if (!known) return "unknown option '" + std::string(name) + "'";
        if (!value) {
            if (i + 1 >= argc) return "option " + std::string(name) + " needs a value";
            // The next argument is taken as it stands, even if it starts with dashes, and the step
            // past it keeps the loop from reading it as an option.
            value = argv[++i];
        }
        const std::string v(*value);
        const auto bad = [&](std::string_view expected) {
            return "option " + std::string(name) + " takes " + std::string(expected) + ", not '" + v + "'";
        };

        if (name == "--number-format") {
            if (v == "en") c.numberFormat = NumberFormat::en;
            else if (v == "ro") c.numberFormat = NumberFormat::ro;
            else if (v == "space") c.numberFormat = NumberFormat::space;
            else return bad("en, ro or space");
        } else if (name == "--decimals") {
            // The 32-bit type sets the range named in the message: 4294967296 overflows and is
            // refused, as is -1.
            const auto n = parse_int<std::uint32_t>(v);
            if (!n) return bad("a whole number from 0 to 4294967295");
            c.decimals = *n;
        } else if (name == "--date-format") {
            if (v == "long") c.dateFormat = DateFormat::long_form;
            else if (v == "numeric") c.dateFormat = DateFormat::numeric;
            else if (v == "iso") c.dateFormat = DateFormat::iso;
            else return bad("long, numeric or iso");
        } else if (name == "--kb") {
            if (v == "1000") c.kilobyte_is_1024 = false;
            else if (v == "1024") c.kilobyte_is_1024 = true;
            else return bad("1000 or 1024");
        } else if (name == "--accept-both") {
            if (v == "true") c.acceptBothSeparators = true;
            else if (v == "false") c.acceptBothSeparators = false;
            else return bad("true or false");
        } else if (name == "--globals") {
            c.globals = v;
        } else {
            // The last known name, --now, lands here without a test of its own. An option added to
            // the known names without its own branch would be parsed as a time.
            const auto now = parse_now(v);
            if (!now) return bad("a date and time as YYYY-MM-DDTHH:MM:SS");
            c.now = *now;
            options.now_given = true;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for before the options are parsed, so help is printed even when another argument is
    // wrong.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        }
    }
    Options options;
    if (const auto problem = parse_options(argc, argv, options)) {
        std::cerr << "pellan-eval: " << *problem << "\n" << usage;
        return 2;
    }
    if (!options.now_given) options.context.now = local_now();

    // Read whole, into a string of the file's size when it is a regular file: a large sheet's
    // time is the engine's, not the reading's. A folder is no sheet.
    std::string text;
    std::ifstream file;
    if (options.file) {
        // With an error code the filesystem calls report failure without throwing. A missing file
        // is then simply not a folder, and the failed open below gives the message.
        std::error_code error;
        // Asked before opening, because on some platforms a stream opens a folder without
        // complaint and fails later, on reading.
        const bool folder = std::filesystem::is_directory(*options.file, error);
        if (!folder) file.open(*options.file, std::ios::binary);
        if (folder || !file) {
            std::cerr << "pellan-eval: could not read " << *options.file << "\n";
            return 1;
        }
        if (std::filesystem::is_regular_file(*options.file, error)) {
            text.resize(static_cast<std::size_t>(std::filesystem::file_size(*options.file, error)));
            file.read(text.data(), static_cast<std::streamsize>(text.size()));
            // If the file shrank after its size was taken, fewer bytes arrive; cutting to the
            // count read drops the zero bytes that resize put at the end.
            text.resize(static_cast<std::size_t>(file.gcount()));
            file.clear();
        }
    }
    // Standard input, a pipe, or what a file grew by since its size was taken: read to the end.
    std::istream& in = options.file ? static_cast<std::istream&>(file) : std::cin;
    std::ostringstream rest;
    // When nothing is left to read, this sets the fail bit on rest. That does no harm, as rest is
    // used just for its string, which is then empty.
    rest << in.rdbuf();
    text += std::move(rest).str();

    std::cout << line_results_json(evaluate_sheet(text, options.context)) << "\n";
    return std::cout.good() ? 0 : 1;
}
