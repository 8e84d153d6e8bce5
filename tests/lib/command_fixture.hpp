// The launcher without its window, pointed at a stand-in launcher API, with
// what the command tests look at: answers by code, the configuration files'
// bytes, the requests that reached the API, and a way to make every save
// fail while the files stay readable.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/models/game_config.hpp"
#include "core/settings/config_file_write.hpp"
#include "lib/shell_harness.hpp"
#include "support/fake_launcher_api.hpp"
#include "support/temp_folder.hpp"

namespace marlin::framework {

// So that a failed comparison shows what the command answered.
inline void PrintTo(const Answer& answer, std::ostream* out) {
    static constexpr const char* kKinds[] = {"resolved", "rejected", "refused"};
    *out << "(" << kKinds[static_cast<int>(answer.kind)] << " " << answer.body << ")";
}

}  // namespace marlin::framework

namespace marlin::test_support {

inline framework::Answer resolved(std::string json) { return {framework::Answer::Kind::resolved, std::move(json)}; }

// The code of a rejection (an error record), or a text that tells what came
// instead.
inline std::string code_of(const Call& call) {
    if (!call.answer) return "(no answer)";
    if (call.answer->kind == framework::Answer::Kind::resolved) return "(resolved " + call.answer->body + ")";
    if (call.answer->kind == framework::Answer::Kind::refused) return "(refused)";
    auto value = json::parse_value(call.answer->body);
    const auto* code = value ? value->find("code") : nullptr;
    return code && code->is_string() ? std::string(code->get_string()->data(), code->get_string()->size()) : "?";
}

inline bool refused(const Call& call) { return call.answer && call.answer->kind == framework::Answer::Kind::refused; }

// While it lives no file of this process can grow past one byte, so every
// save fails at its first write and leaves the file it would replace as it
// was. (Permissions cannot do that: the tests may run as root.)
class FailingSaves {
public:
    FailingSaves() {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tight = previous_;
        tight.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FailingSaves() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FailingSaves(const FailingSaves&) = delete;
    FailingSaves& operator=(const FailingSaves&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

class CommandTest : public ::testing::Test {
protected:
    static constexpr std::string_view k208File = "launcher.json";
    static constexpr std::string_view k740File = "game-k740.json";

    // Every client of the launcher goes to `api`.
    void start(const test::FakeLauncherApi& api) {
        api_ = &api;
        harness.shell.settings.api_base = api.base();
        harness.shell.settings.trust_anchors = test::FakeLauncherApi::ca_file();
        auto started = harness.start();
        ASSERT_TRUE(started.has_value()) << started.error();
    }

    std::filesystem::path config_file(std::string_view name) const { return harness.folder / "config" / name; }

    // Before start().
    void store(std::string_view name, const game::Config& config) const {
        ASSERT_TRUE(settings::write_config_file(config_file(name), config).has_value());
    }

    // The file's bytes; none when there is no file.
    std::optional<std::string> bytes(std::string_view name) const {
        if (!std::filesystem::exists(config_file(name))) return std::nullopt;
        return read_all(config_file(name));
    }

    // Requests that reached the API, the launcher's own release checks left
    // out (they run in the background from the start).
    std::size_t requests() const {
        std::size_t count = 0;
        for (const auto& request : api_->requests()) {
            if (test::FakeLauncherApi::relative_path(request) != "self-update") ++count;
        }
        return count;
    }
    std::size_t requests(std::string_view method, std::string_view relative) const {
        return api_->requests(method, relative).size();
    }

    Call sign_in(bool remember = false) {
        return harness.call("login", std::string(R"({"email":"ana@example.com","password":"contraseña","remember":)") +
                                         (remember ? "true" : "false") + "}");
    }

    std::size_t events(std::string_view name) const { return harness.app.payloads(name).size(); }

    ShellHarness harness;

private:
    const test::FakeLauncherApi* api_ = nullptr;
};

}  // namespace marlin::test_support
