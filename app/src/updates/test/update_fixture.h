// The backend's update part under test: the recording shell with a registered AppState, and
// an update setup aimed at a local HTTPS server, with a key pair of its own and a virtual
// clock that moves with the fake runtime's timers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/fake_shell.h"
#include "app/src/sheets/settings.h"
#include "app/src/sheets/state.h"
#include "app/src/updates/install.h"
#include "app/src/updates/minisign.h"
#include "app/src/updates/test/elf_fixture.h"
#include "app/src/updates/test/test_trust.h"
#include "app/src/updates/test/tls_test_server.h"
#include "app/src/updates/update_check.h"
#include "app/src/updates/update_state.h"

namespace pellan::testing_support {

// Monotonic time is the fake runtime's time plus `skew` (time that passes inside a check);
// the wall clock starts at `wall_start`.
class VirtualClock final : public UpdateClock {
public:
    explicit VirtualClock(const shell::ManualRuntime& runtime) : runtime_(runtime) {}
    std::chrono::steady_clock::time_point monotonic_now() const override {
        return std::chrono::steady_clock::time_point(runtime_.now() + skew);
    }
    std::chrono::system_clock::time_point wall_now() const override {
        return std::chrono::system_clock::time_point(wall_start + runtime_.now());
    }
    std::chrono::nanoseconds skew{0};
    std::chrono::milliseconds wall_start{1'700'000'000'000};

private:
    const shell::ManualRuntime& runtime_;
};

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class UpdateRig {
public:
    static constexpr const char* manifest_path = "/pellan/latest.json";
    static constexpr const char* running_version = "1.2.0";

    UpdateRig() {
        updater::testing::isolate_network();
        shell.manage(state);
        setup->updater.endpoints = {server.url(manifest_path)};
        setup->updater.current_version = running_version;
        setup->updater.pubkey = base64_encode(updater::public_key_file(keys.public_key));
        // A sanitized TLS handshake on a busy machine can take seconds.
        setup->updater.client.connect_timeout = std::chrono::milliseconds(10'000);
        setup->updater.client.stall_time = std::chrono::seconds(3);  // a busy machine can pause a healthy transfer
        updater::trust_test_authority(setup->updater.client, authority.certificate_pem());
        setup->check = &check_with_updater;
        setup->clock = clock;
        shell.manage(setup);
    }

    // The manifest announces `version` with a package signed for `signed_version`.
    // `signer`: another key than the one the setup trusts.
    void publish(const std::string& version, std::optional<std::string> notes = "Faster sums.",
                 std::optional<std::string> signed_version = std::nullopt, const updater::KeyPair* signer = nullptr) {
        publish_package(version, package_of(version), std::move(notes), std::move(signed_version), signer);
    }

    // The same with a package of the test's own.
    void publish_package(const std::string& version, const std::string& package,
                         std::optional<std::string> notes = "Faster sums.",
                         std::optional<std::string> signed_version = std::nullopt,
                         const updater::KeyPair* signer = nullptr) {
        const std::string comment = "timestamp:1700000000\tversion:" + signed_version.value_or(version);
        const std::string signature = updater::sign((signer ? *signer : keys).secret_key, bytes_of(package), comment);
        nlohmann::json manifest = {
            {"version", version},
            {"platforms",
             {{std::string(updater::platform_key),
               {{"url", server.url(package_path(version))}, {"signature", base64_encode(signature)}}}}}};
        if (notes) manifest["notes"] = *notes;
        server.answer(manifest_path, updater::testing::ScriptedAnswer::ok(manifest.dump()));
        server.answer(package_path(version), updater::testing::ScriptedAnswer::ok(package));
    }

    // A program this computer runs, as far as its ELF header tells.
    static std::string package_of(const std::string& version) {
        return updater::testing::runnable_package("package of " + version);
    }
    static std::string package_path(const std::string& version) { return "/pellan-" + version + ".tar.gz"; }

    // One `check_for_updates`, run until nothing is left to run (the download included).
    std::string check_reply() {
        std::optional<Expected<std::string>> reply;
        check_for_updates_command(shell, [&](Expected<std::string> answer) { reply = std::move(answer); });
        shell.tasks.run_until_idle();
        if (!reply) return "no reply";
        return *reply ? **reply : "failed: " + reply->error();
    }

    std::vector<std::string> update_events() const {
        std::vector<std::string> payloads;
        for (const auto& event : shell.events) {
            EXPECT_EQ(event.target, "*");
            if (event.event == "update-status") payloads.push_back(event.payload.value_or("none"));
        }
        return payloads;
    }

    std::size_t requests_to(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& request : server.requests()) n += request.path == path;
        return n;
    }

    std::size_t manifest_requests() const { return requests_to(manifest_path); }

    void hold_downloaded(const std::string& version, std::optional<std::string> notes = "Held notes.") {
        updater::Update update;
        update.version = version;
        update.notes = notes;
        *state->updates.downloaded.lock() =
            std::make_shared<const DownloadedUpdate>(DownloadedUpdate{update, version, notes, {1, 2, 3}});
    }

    void set_status(UpdateStatus status) { *state->updates.status.lock() = std::move(status); }
    UpdateStatus status() { return current_update_status(state->updates); }

    // A status as its JSON text, for comparing with replies and events.
    static std::string json(const UpdateStatus& status) { return update_status_to_json(status).value(); }

    std::uint64_t wall_millis() const { return epoch_millis(clock->wall_now()); }

    shell::FakeShell shell;
    std::shared_ptr<AppState> state = std::make_shared<AppState>("/config", default_settings("/data/sheets"), false);
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(shell.tasks);
    std::shared_ptr<UpdateSetup> setup = std::make_shared<UpdateSetup>();
    updater::testing::TestAuthority authority{"Pellan Test Authority"};
    updater::testing::TlsTestServer server{authority.issue({"IP:127.0.0.1"})};
    updater::KeyPair keys = updater::generate_key_pair();
};

// Install steps on `executable` that record the restart watch instead of starting one: a
// watch started by a test would outlive it and restart the test program.
inline std::shared_ptr<InstallSteps> recording_install_steps(const std::filesystem::path& executable,
                                                             std::shared_ptr<std::vector<RestartWatch>> watches) {
    auto steps = std::make_shared<InstallSteps>(program_install_steps());
    steps->executable = executable;
    steps->watch_restart = [watches = std::move(watches)](const RestartWatch& watch) -> Expected<void> {
        watches->push_back(watch);
        return {};
    };
    return steps;
}

class UpdateFixture : public ::testing::Test, public UpdateRig {};

}  // namespace pellan::testing_support
