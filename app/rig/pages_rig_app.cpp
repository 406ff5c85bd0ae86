// The real pages in the real shell, for the rig: the program's own configuration, embedded
// pages and permission check on the test build of the GTK shell, with scripted program
// commands. Each command is answered from the JSON given as --answers, "rig_emit" sends an
// event, and any other command is left unhandled, so the shell refuses it as not found.
//   pellan-pages-rig-app [--answers='{"get_settings": {...}}'] [--automation]
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/config/shell_config.h"
#include "app/shell/gtk_shell.h"

namespace {

nlohmann::json answers_from(int argc, char** argv) {
    constexpr std::string_view flag = "--answers=";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with(flag)) return nlohmann::json::parse(arg.substr(flag.size()));
    }
    return nlohmann::json::object();
}

}  // namespace

int main(int argc, char** argv) {
    const nlohmann::json answers = answers_from(argc, argv);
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
    builder.on_command = [&answers](pellan::shell::AppHandle& app, pellan::shell::Request& request) {
        if (request.command == "rig_emit") {
            const auto& args = request.args;
            auto sent = args.contains("payload")
                            ? app.emit_all(args.value("event", ""), args.at("payload").dump())
                            : app.emit_all(args.value("event", ""));
            sent ? request.reply->resolve("null") : request.reply->reject(sent.error());
            return true;
        }
        if (!answers.contains(request.command)) return false;
        request.reply->resolve(answers.at(request.command).dump());
        return true;
    };

    auto app = pellan::shell::build_gtk_app(std::move(builder), pellan::shell_config(*context), argc, argv);
    if (!app) {
        std::fprintf(stderr, "error while building Pellan: %s\n", app.error().c_str());
        return 1;
    }
    return (*app)->run();
}
