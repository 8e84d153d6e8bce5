// One SelfUpdater against a fake release server, with a hand-driven clock,
// recorded events and a recorded installer hand-off.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/runtime/fake_clock.hpp"
#include "core/self_update/progress_event.hpp"
#include "core/self_update/self_updater.hpp"
#include "support/fake_release_server.hpp"
#include "support/recording_app_handle.hpp"
#include "support/recording_process_handoff.hpp"
#include "support/temp_folder.hpp"

namespace marlin::self_update {

class SelfUpdateHarness : public ::testing::Test {
protected:
    SelfUpdateHarness() {
        settings.current_version = "0.1.22";
        settings.public_key = server.signer().public_key_setting();
    }

    // Built on first use, so that a test may change the settings first.
    SelfUpdater& updater() {
        if (!updater_) {
            const std::string runtime = (folder / "runtime").string();
            InstallerHandoff handoff(
                [runtime](std::string_view name) -> std::optional<std::string> {
                    if (name == "XDG_RUNTIME_DIR") return runtime;
                    return std::nullopt;
                },
                starter, exit);
            updater_ = std::make_unique<SelfUpdater>(server.api().client(), settings,
                                                     emit_launcher_update_progress(app), std::move(handoff), clock);
        }
        return *updater_;
    }

    static std::string json_of(const SelfUpdateStatus& status) { return json::to_bytes(status); }

    std::vector<std::string> payloads() const { return app.payloads(kProgressEvent); }

    // The "phase" of every event, in order.
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const std::string& payload : payloads()) {
            auto value = json::parse_value(payload);
            const json::Value* phase = value ? value->find("phase") : nullptr;
            const SecretString* text = phase ? phase->get_string() : nullptr;
            out.emplace_back(text ? std::string(text->data(), text->size()) : "?");
        }
        return out;
    }

    static std::string installer_bytes(std::size_t size = 4096) {
        std::string bytes = "#!/bin/sh\n";
        for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
        return bytes;
    }

    static std::string code_of(const auto& result) {
        return result.has_value() ? std::string("ok") : std::string(result.error().code);
    }

    test_support::TempFolder folder;
    test_support::FakeReleaseServer server;
    runtime::FakeMonotonicClock clock;
    test_support::RecordingAppHandle app;
    std::shared_ptr<test_support::RecordingProcessStarter> starter =
        std::make_shared<test_support::RecordingProcessStarter>();
    std::shared_ptr<test_support::RecordingProcessExit> exit = std::make_shared<test_support::RecordingProcessExit>();
    SelfUpdateSettings settings;

private:
    std::unique_ptr<SelfUpdater> updater_;
};

}  // namespace marlin::self_update
