// Ending the launcher's own process at once, without the orderly shutdown
// of the application (the installer of a launcher update takes over).
#pragma once

#include <memory>

namespace marlin::platform {

class ProcessExit {
public:
    virtual ~ProcessExit() = default;

    // The system's one never returns: no exit handlers, no destructors, no
    // flushing. A test's stand-in records the call and returns.
    virtual void exit_now(int code) = 0;
};

std::shared_ptr<ProcessExit> system_process_exit();

}  // namespace marlin::platform
