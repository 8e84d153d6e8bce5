/*
 * Records starts and exit codes under a mutex per object. exit_now() returns to its caller, so the
 * code after it still runs in a test.
 */
#include "recording_process_handoff.hpp"

#include "temp_folder.hpp"

namespace marlin::test_support {

RecordingProcessStarter::RecordingProcessStarter(std::shared_ptr<platform::ProcessStarter> real)
    : real_(std::move(real)) {}

platform::OsResult<void> RecordingProcessStarter::start_detached(const std::filesystem::path& program,
                                                                 std::span<const std::string> arguments) {
    {
        // The lock ends with this block, so a slow real start doesn't hold up starts(). The
        // program file is read before the start, since the started program may change or delete
        // it.
        std::lock_guard lock(mutex_);
        starts_.push_back(
            Start{program, std::vector<std::string>(arguments.begin(), arguments.end()), read_all(program)});
    }
    if (real_) return real_->start_detached(program, arguments);
    return {};
}

std::vector<RecordingProcessStarter::Start> RecordingProcessStarter::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

void RecordingProcessExit::exit_now(int code) {
    std::lock_guard lock(mutex_);
    codes_.push_back(code);
}

std::vector<int> RecordingProcessExit::codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
}

}  // namespace marlin::test_support
