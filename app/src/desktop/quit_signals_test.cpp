// Each quitting signal reaches the application as a normal exit with code 0, through the
// main loop the shell runs.
#include "app/src/desktop/quit_signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include <glib.h>

#include "app/shell/fake_shell.h"

namespace pellan {
namespace {

TEST(QuitOnSignals, LogoutShutdownAndInterruptQuitNormally) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        shell::FakeShell shell;
        QuitOnSignals quit(shell);
        ASSERT_EQ(std::raise(signal), 0);
        while (!shell.exit_code) g_main_context_iteration(nullptr, TRUE);
        EXPECT_EQ(shell.exit_code, 0);
    }
}

}  // namespace
}  // namespace pellan
