// One SelfUpdater against a fake release server, with a hand-driven clock,
// recorded events and a recorded installer hand-off.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

using Phases = std::vector<std::string>;

class SelfUpdateHarness : public ::testing::Test {
protected:
    SelfUpdateHarness() {
        settings.current_version = "0.1.22";
        settings.public_key = server.signer().public_key_setting();
    }

    // Built on first use, so that a test may change the settings first.
    SelfUpdater& updater() {
        if (!updater_) updater_ = make_updater();
        return *updater_;
    }

    // Another updater on the same server, clock, events and hand-off
    // stand-ins, its installer kept under the test's "runtime" folder.
    std::unique_ptr<SelfUpdater> make_updater() {
        return std::make_unique<SelfUpdater>(server.api().client(), settings, emit_launcher_update_progress(app),
                                             handoff(), clock);
    }

    // A hand-off with the test's folders (`environment`) and stand-ins.
    InstallerHandoff handoff() const {
        return InstallerHandoff(
            [vars = environment](std::string_view name) -> std::optional<std::string> {
                const auto found = vars.find(std::string(name));
                if (found == vars.end()) return std::nullopt;
                return found->second;
            },
            starter, exit);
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
        bytes.resize(std::max(size, bytes.size()), 'a');
        bytes.resize(size);
        // Bytes that differ from place to place, so a shifted or cut copy
        // never passes for the original.
        for (std::size_t i = 10; i < size; i += 4093) bytes[i] = static_cast<char>('b' + (i / 4093) % 24);
        return bytes;
    }

    static std::string code_of(const auto& result) {
        return result.has_value() ? std::string("ok") : std::string(code_text(result.error().code));
    }

    test_support::TempFolder folder;
    test_support::FakeReleaseServer server;
    runtime::FakeMonotonicClock clock;
    test_support::RecordingAppHandle app;
    std::shared_ptr<test_support::RecordingProcessStarter> starter =
        std::make_shared<test_support::RecordingProcessStarter>();
    std::shared_ptr<test_support::RecordingProcessExit> exit = std::make_shared<test_support::RecordingProcessExit>();
    SelfUpdateSettings settings;
    // What the hand-off finds in its environment: the folders it may use.
    std::map<std::string, std::string> environment{{"XDG_RUNTIME_DIR", (folder / "runtime").string()}};

private:
    std::unique_ptr<SelfUpdater> updater_;
};

}  // namespace marlin::self_update
