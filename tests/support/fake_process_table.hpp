// A process table the test fills in: ids it does not know have ended.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "core/platform/process.hpp"

namespace marlin::test_support {

class FakeProcessTable final : public platform::ProcessTable {
public:
    platform::ProcessInfo inspect(std::uint32_t pid) const override;

    void set_running(std::uint32_t pid, std::uint64_t created_at);
    void set_access_denied(std::uint32_t pid);
    // Exists but cannot be examined.
    void set_unknown(std::uint32_t pid);
    void set_ended(std::uint32_t pid);

    // Looks made so far.
    int inspections() const;

private:
    void set(std::uint32_t pid, platform::ProcessInfo info);

    mutable std::mutex mutex_;
    std::map<std::uint32_t, platform::ProcessInfo> processes_;
    mutable int inspections_ = 0;
};

}  // namespace marlin::test_support
