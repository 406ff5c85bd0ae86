// The bodies of the pages' commands that the backend answers itself. The dispatcher
// extracts the arguments and writes the replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/sheets/settings.h"
#include "app/src/sheets/state.h"
#include "engine/engine.h"

namespace pellan {

// What the engine is given for one request: the six settings and the moment `now`.
EngineContext engine_context(const Settings& settings, const DateTime& now);

// `evaluate`: stores `src` as the live text of the open sheet `sheet_id` (when given),
// then evaluates it under a copy of the settings, with no lock held while the engine runs.
// Never fails: a line's problem is that line's error result. `clock` reads the local date
// and time, once per call, under the settings lock; `order` is the page call's number.
std::vector<LineResult> evaluate_command(AppState& state, std::string_view src,
                                         const std::optional<std::string>& sheet_id,
                                         DateTime (*clock)() = &local_now, std::uint64_t order = 0);

// `evaluate` with `packed` set: the same, with the reply in the engine's packed form
// (each distinct result once and an index per line), written without holding every result.
std::string evaluate_packed_command(AppState& state, std::string_view src, const std::optional<std::string>& sheet_id,
                                    DateTime (*clock)() = &local_now, std::uint64_t order = 0);

// The same for `window`, whose replies are numbered and kept (the last few):
//   {"rev":R,"results":[...],"lines":[...]}
// and, when `base` names a reply to that window that is still kept, only the lines whose
// result is not the one that reply gave the same line, with the line count:
//   {"rev":R,"base":B,"count":N,"results":[...],"changed":[line,index,line,index,...]}
// A long sheet's keystroke then sends the page a line or two, not every line again. A reply
// too large to keep (`PackedReplies::largest_kept`) has no number.
std::string evaluate_packed_command(AppState& state, std::string_view src, const std::optional<std::string>& sheet_id,
                                    std::string_view window, std::optional<std::uint64_t> base,
                                    DateTime (*clock)() = &local_now, std::uint64_t order = 0);

// The reply of `evaluate`: the engine's JSON of the results, as pellan-eval prints it.
std::string evaluate_reply(const std::vector<LineResult>& results);

}  // namespace pellan
