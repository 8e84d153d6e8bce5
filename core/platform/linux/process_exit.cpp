/*
 * Ends the process at once through _exit, so neither atexit handlers nor static destructors run
 * and stdio buffers stay unflushed.
 */
#include "core/platform/process_exit.hpp"

#include <unistd.h>

namespace marlin::platform {

namespace {

class SystemProcessExit final : public ProcessExit {
public:
    [[noreturn]] void exit_now(int code) override { ::_exit(code); }
};

}  // namespace

std::shared_ptr<ProcessExit> system_process_exit() {
    static const auto* exit = new std::shared_ptr<ProcessExit>(std::make_shared<SystemProcessExit>());
    return *exit;
}

}  // namespace marlin::platform
