// A window of this test process that claims to belong to another one: the
// client's title and that process's id in _NET_WM_PID.
#pragma once

#include <cstdint>
#include <string>

namespace marlin::test_support {

class ClaimingWindow {
public:
    // Shown (mapped) at once on `display`; the test fails when the display
    // cannot be opened.
    ClaimingWindow(const std::string& display, std::uint32_t claimed_pid, const std::string& title);
    ~ClaimingWindow();
    ClaimingWindow(const ClaimingWindow&) = delete;
    ClaimingWindow& operator=(const ClaimingWindow&) = delete;

    bool shown() const noexcept { return display_ != nullptr; }

private:
    void* display_ = nullptr;
};

}  // namespace marlin::test_support
