// The command bodies: `evaluate`.
#include "app/src/sheets/commands.h"

#include <memory>

#include "app/src/sheets/open_sheets.h"

namespace pellan {

EngineContext engine_context(const Settings& settings, const DateTime& now) {
    EngineContext context;
    context.globals = settings.globals;
    context.now = now;
    context.decimals = settings.decimals;
    context.acceptBothSeparators = settings.acceptBothSeparators;
    // Only 1024 turns this on; any other value, 1000 included, means decimal kilobytes.
    context.kilobyte_is_1024 = settings.kbBytes == 1024;
    context.numberFormat = settings.numberFormat;
    context.dateFormat = settings.dateFormat;
    return context;
}

namespace {

// What every evaluate does before the engine runs: the live text kept, the context taken.
EngineContext begin_evaluate(AppState& state, std::string_view src, const std::optional<std::string>& sheet_id,
                             DateTime (*clock)(), std::uint64_t order) {
    // The guard is a temporary that ends with this statement, so the open sheets are released
    // before the settings are locked and the two locks are never held together.
    if (sheet_id) set_live_text(*state.open_sheets.lock(), *sheet_id, src, order);
    // The clock is read with the settings held, so one request sees one moment and one
    // consistent set of settings even while they are being updated.
    auto settings = state.settings.lock();
    // The context is built before the guard goes away, so the caller gets finished values and the
    // engine runs with the settings free.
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

std::string evaluate_packed_command(AppState& state, std::string_view src, const std::optional<std::string>& sheet_id,
                                    std::string_view window, std::optional<std::uint64_t> base,
                                    DateTime (*clock)(), std::uint64_t order) {
    std::shared_ptr<const PackedLines> against;
    // Shared ownership keeps these lines alive after the lock is released, even if another request
    // drops that reply meanwhile. It stays null when `base` is absent or no longer kept, and the
    // whole form is written.
    if (base) {
        auto replies = state.packed_replies.lock();
        if (auto sent = replies->windows.find(window); sent != replies->windows.end()) {
            for (const auto& [rev, lines] : sent->second) {
                if (rev == *base) against = lines;
            }
        }
    }
    auto kept = std::make_shared<PackedLines>();
    std::string members = packed_results_members(src, begin_evaluate(state, src, sheet_id, clock, order),
                                                 against.get(), kept.get(), PackedReplies::largest_kept);
    std::string reply = "{";
    if (kept->room <= PackedReplies::largest_kept) {
        auto replies = state.packed_replies.lock();
        // One counter serves all windows and is raised under the lock, so numbers never repeat. It
        // is taken after the engine has run, so overlapping requests are numbered in the order
        // they finish.
        const std::uint64_t rev = ++replies->last;
        auto& sent = replies->windows[std::string(window)];
        sent.emplace_back(rev, std::move(kept));
        // Replies are appended in number order, so the first is the oldest. One is added per call,
        // so removing one is enough to stay within the limit.
        if (sent.size() > PackedReplies::kept_per_window) sent.erase(sent.begin());
        reply += "\"rev\":" + std::to_string(rev) + ",";
    }
    // Written only if the earlier reply was found, which tells the page whether to apply changes
    // or take the lines as a whole. It can appear without "rev" when the new reply is too large to
    // keep.
    if (against) reply += "\"base\":" + std::to_string(*base) + ",";
    reply.reserve(reply.size() + members.size() + 1);
    reply += members;
    reply += '}';
    return reply;
}

std::string evaluate_reply(const std::vector<LineResult>& results) { return line_results_json(results); }

}  // namespace pellan
