// The command bodies: `evaluate`.
#include "app/src/sheets/commands.h"

#include "app/src/sheets/open_sheets.h"

namespace pellan {

EngineContext engine_context(const Settings& settings, const DateTime& now) {
    EngineContext context;
    context.globals = settings.globals;
    context.now = now;
    context.decimals = settings.decimals;
    context.acceptBothSeparators = settings.acceptBothSeparators;
    context.kilobyte_is_1024 = settings.kbBytes == 1024;
    context.numberFormat = settings.numberFormat;
    context.dateFormat = settings.dateFormat;
    return context;
}

namespace {

// What every evaluate does before the engine runs: the live text kept, the context taken.
EngineContext begin_evaluate(AppState& state, std::string_view src, const std::optional<std::string>& sheet_id,
                             DateTime (*clock)(), std::uint64_t order) {
    if (sheet_id) set_live_text(*state.open_sheets.lock(), *sheet_id, src, order);
    // The clock is read with the settings held, so one request sees one moment and one
    // consistent set of settings even while they are being updated.
    auto settings = state.settings.lock();
    return engine_context(*settings, clock());
}

}  // namespace

std::vector<LineResult> evaluate_command(AppState& state, std::string_view src,
                                         const std::optional<std::string>& sheet_id, DateTime (*clock)(),
                                         std::uint64_t order) {
    return evaluate_sheet(src, begin_evaluate(state, src, sheet_id, clock, order));
}

std::string evaluate_packed_command(AppState& state, std::string_view src, const std::optional<std::string>& sheet_id,
                                    DateTime (*clock)(), std::uint64_t order) {
    return packed_sheet_results_json(src, begin_evaluate(state, src, sheet_id, clock, order));
}

std::string evaluate_reply(const std::vector<LineResult>& results) { return line_results_json(results); }

}  // namespace pellan
