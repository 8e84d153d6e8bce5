// Stand-ins for starting the installer and ending the launcher: they
// record what they were asked and never end the test program. The starter
// can also pass the start on to the real one, so that a test sees the
// installer run.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/process_exit.hpp"
#include "core/platform/process_start.hpp"

namespace marlin::test_support {

class RecordingProcessStarter final : public platform::ProcessStarter {
public:
    struct Start {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        // The file's content at the moment of the start.
        std::string content;
    };

    // `real`: also start it for real (else it only records and succeeds).
    explicit RecordingProcessStarter(std::shared_ptr<platform::ProcessStarter> real = nullptr);

    platform::OsResult<void> start_detached(const std::filesystem::path& program,
                                            std::span<const std::string> arguments) override;

    std::vector<Start> starts() const;

private:
    std::shared_ptr<platform::ProcessStarter> real_;
    mutable std::mutex mutex_;
    std::vector<Start> starts_;
};

class RecordingProcessExit final : public platform::ProcessExit {
public:
    void exit_now(int code) override;
    std::vector<int> codes() const;

private:
    mutable std::mutex mutex_;
    std::vector<int> codes_;
};

}  // namespace marlin::test_support
