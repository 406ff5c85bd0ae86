// The program's update path built as one version (PELLAN_E2E_VERSION) for the install's
// real-program test: the program itself on the GTK shell, with a hook after its setup.
// Each start writes "started {version} pid {pid} args {arguments as JSON}" to
// $PELLAN_E2E_DIR/report.txt. Started as another version than $PELLAN_E2E_FROM it quits
// two seconds later; started as that version once more (put back after an update that did
// not start), it stays until it is ended. Otherwise it takes the update server of
// $PELLAN_E2E_DIR/setup.json, gives one sheet an unsaved text, downloads the update and, by
// $PELLAN_E2E_MODE, asks for the install with the `install_update` command ("command", and
// every other mode) or writes "ready" and leaves the rest to the tray menu ("menu").
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config/shell_config.h"
#include "app/shell/gtk_shell.h"
#include "app/shell/runtime.h"
#include "app/src/common/text.h"
#include "app/src/desktop/dispatcher.h"
#include "app/src/desktop/lib.h"
#include "app/src/desktop/quit_signals.h"
#include "app/src/sheets/open_sheets.h"
#include "app/src/updates/test/test_trust.h"
#include "app/src/updates/update_check.h"

namespace pellan {
namespace {

constexpr const char* version = PELLAN_E2E_VERSION;
constexpr const char* sheet_id = "Budget";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::filesystem::path e2e_dir() { return env("PELLAN_E2E_DIR"); }

void report(const std::string& line) {
    std::ofstream(e2e_dir() / "report.txt", std::ios::app) << line << '\n';
}

// Answers of the install command: one that arrives means the install did not go ahead.
struct ReportedReply final : shell::Reply {
    explicit ReportedReply(shell::AppHandle& app) : app(app) {}
    void resolve(std::string value) override { done("reply " + value); }
    void reject(std::string error) override { done("refused " + error); }
    void done(const std::string& line) {
        report(line);
        app.exit(1);
    }
    shell::AppHandle& app;
};

void use_test_server(shell::AppHandle& app) {
    std::ifstream in(e2e_dir() / "setup.json");
    const auto server = nlohmann::json::parse(in);
    auto setup = std::make_shared<UpdateSetup>(program_update_setup());
    setup->updater.endpoints = {server.at("endpoint").get<std::string>()};
    setup->updater.pubkey = server.at("pubkey").get<std::string>();
    setup->updater.current_version = version;
    updater::trust_test_authority(setup->updater.client, server.at("authority").get<std::string>());
    app.manage(setup);
}

// The sheet's file holds one text; the editor has typed more. The page shows a newer sheet,
// so only the install can save this one.
void open_unsaved_sheet(AppState& state) {
    const std::filesystem::path folder = sheets_folder(state);
    const std::filesystem::path file = folder / (std::string(sheet_id) + ".txt");
    std::ofstream(file) << "rent = 1200";
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::ofstream(folder / "Groceries.txt") << "milk = 2";
    auto sheets = state.open_sheets.lock();
    remember_open_sheet(*sheets, sheet_id, "rent = 1200");
    set_live_text(*sheets, sheet_id, "rent = 1200\nfood = 300\nsum");
}

void when_ready(shell::AppHandle& app, std::function<void()> then, int looks = 0) {
    const UpdateStatus status = current_update_status(app.state<AppState>()->updates);
    if (status.state == UpdateState::ready) return then();
    if (status.state == UpdateState::error || looks > 2400) {
        report("no update: " + status.error.value_or(std::string(to_text(status.state))));
        return app.exit(1);
    }
    app.runtime().after(std::chrono::milliseconds(50),
                        [&app, then = std::move(then), looks] { when_ready(app, then, looks + 1); });
}

void ask_for_install(shell::AppHandle& app) {
    // The test chooses "Check for Updates…" in the tray menu now.
    if (env("PELLAN_E2E_MODE") == "menu") return report("ready");
    shell::Request request{"install_update", nlohmann::json::object(), "main", std::make_shared<ReportedReply>(app)};
    invoke_handler(app, request);
}

bool started_before() {
    std::ifstream in(e2e_dir() / "report.txt");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("started " + std::string(version) + " ")) return true;
    return false;
}

shell::Status after_setup(shell::AppHandle& app, const std::vector<std::string>& args) {
    const bool again = started_before();
    report("started " + std::string(version) + " pid " + std::to_string(::getpid()) + " args " +
           nlohmann::json(args).dump());
    if (env("PELLAN_E2E_FROM") != version) {
        app.runtime().after(std::chrono::seconds(2), [&app] { app.exit(0); });
        return shell::Ok{};
    }
    if (again) return shell::Ok{};
    use_test_server(app);
    open_unsaved_sheet(*app.state<AppState>());
    run_update_check(app, true, [&app](UpdateStatus) { when_ready(app, [&app] { ask_for_install(app); }); });
    return shell::Ok{};
}

int run(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    shell::AppBuilder builder = app_builder(args);
    builder.on_setup = [setup = std::move(builder.on_setup), args](shell::AppHandle& app) -> shell::Status {
        if (auto status = setup(app); !status) return status;
        return after_setup(app, args);
    };
    auto context = build_app_context_on_thread(PageAssets::embedded());
    if (!context) {
        print_error_line(context.error());
        return 101;
    }
    shell::ShellConfig config = shell_config(*context);
    config.version = version;
    auto app = shell::build_gtk_app(std::move(builder), std::move(config), argc, argv);
    if (!app) {
        print_error_line("error while building Pellan: " + app.error());
        return 101;
    }
    QuitOnSignals signals((*app)->handle());
    return (*app)->run();
}

}  // namespace
}  // namespace pellan

int main(int argc, char** argv) { return pellan::run(argc, argv); }
