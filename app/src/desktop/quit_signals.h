// A logout or shutdown (SIGTERM, SIGHUP) and Ctrl+C in a terminal (SIGINT) quit the
// program the normal way, so the exit save runs instead of the text being lost.
#pragma once

#include <vector>

#include "app/shell/shell.h"

namespace pellan {

// While it lives, each of the three signals asks `app` to exit with code 0. Made on the
// main thread before the event loop runs; the signals arrive through the loop.
class QuitOnSignals {
public:
    explicit QuitOnSignals(shell::AppHandle& app);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    std::vector<unsigned> sources_;
};

}  // namespace pellan
