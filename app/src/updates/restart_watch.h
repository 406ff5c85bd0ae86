// The watch over the restart into a newly installed program: a small process of its own,
// started before the new program takes the old one's place, that puts the previous program
// back and starts it when the new one ends before its start-up has finished. The new
// program says it has started by removing the kept copy of the previous one.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "app/src/common/expected.h"

namespace pellan {

struct RestartWatch {
    std::filesystem::path executable;  // the program's file, the new program once renamed
    std::filesystem::path kept;        // the previous program, kept beside it
    std::filesystem::path note;        // what the previous program shows at its next start
    std::string failure;               // the note's text, the install's error
};

// How long the watch waits for the new program to finish its start-up. A start that takes
// longer, or a crash after the watch has ended, leaves the kept copy to the next start.
inline constexpr std::chrono::seconds restart_watch_limit{120};

// Starts the watch over the running process, which is to restart into the new program. It
// ends once `kept` is gone or after the limit. When the process ends while `kept` is still
// there (the restart failed, or the new program ended during its start-up), the watch puts
// `kept` back, writes the note and starts the program with this process's arguments.
Expected<void> start_restart_watch(const RestartWatch& watch);

// The watch's way back: `kept` renamed over `executable`, then the note written beside it.
// False when the previous program could not be put back (nothing is written then).
bool put_previous_back(const RestartWatch& watch);

}  // namespace pellan
