// The real pages in the real shell, for the rig: the program's own configuration, embedded
// pages and permission check on the test build of the GTK shell, with no program commands.
#include <cstdio>

#include "app/config/shell_config.h"
#include "app/shell/gtk_shell.h"

int main(int argc, char** argv) {
    auto context = pellan::build_app_context_on_thread(pellan::PageAssets::embedded());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return 101;
    }
    pellan::shell::AppBuilder builder;
    builder.window_state.enabled = false;
    builder.on_setup = [](pellan::shell::AppHandle& app) -> pellan::shell::Status {
        if (auto main = app.window("main")) main->show();
        std::printf("pages rig: set up\n");
        std::fflush(stdout);
        return pellan::shell::Ok{};
    };
    // Every program command is left unhandled, so the shell refuses it as not found.
    builder.on_command = [](pellan::shell::AppHandle&, pellan::shell::Request&) { return false; };

    auto app = pellan::shell::build_gtk_app(std::move(builder), pellan::shell_config(*context), argc, argv);
    if (!app) {
        std::fprintf(stderr, "error while building Pellan: %s\n", app.error().c_str());
        return 1;
    }
    return (*app)->run();
}
