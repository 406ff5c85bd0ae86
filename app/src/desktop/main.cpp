// The program's entry: builds the configuration on a thread of its own, then the window
// shell, and runs the event loop until the program quits.
#include <string>
#include <utility>
#include <vector>

#include "app/config/shell_config.h"
#include "app/shell/gtk_shell.h"
#include "app/src/common/text.h"
#include "app/src/desktop/freed_memory.h"
#include "app/src/desktop/lib.h"
#include "app/src/desktop/quit_signals.h"
#ifdef PELLAN_RIG_PROGRAM
#include <cstdlib>

#include "app/src/sheets/folder_watcher.h"
#endif

namespace {

// Start-up failures end the program as a failed assertion would.
constexpr int start_up_failed = 101;

int run_app(int argc, char** argv) {
    pellan::tune_allocator();
#ifdef PELLAN_RIG_PROGRAM
    // The rig has no network file system: it checks the polling watcher on a local folder.
    if (const char* poll = std::getenv("PELLAN_RIG_POLL_SHEETS_FOLDER"); poll != nullptr && *poll != '\0') {
        pellan::set_sheets_folder_backend(pellan::WatchBackend::polling);
    }
#endif
    pellan::shell::AppBuilder builder = pellan::app_builder(std::vector<std::string>(argv, argv + argc));
    auto context = pellan::build_app_context_on_thread(pellan::PageAssets::embedded());
    if (!context) {
        pellan::print_error_line(context.error());
        return start_up_failed;
    }
    auto app = pellan::shell::build_gtk_app(std::move(builder), pellan::shell_config(*context), argc, argv);
    if (!app) {
        pellan::print_error_line("error while building Pellan: " + app.error());
        return start_up_failed;
    }
    pellan::QuitOnSignals signals((*app)->handle());
    return (*app)->run();
}

}  // namespace

int main(int argc, char** argv) { return run_app(argc, argv); }
