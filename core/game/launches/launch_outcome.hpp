// What a launch that started its client tells the caller to do next.
#pragma once

namespace marlin::launches {

struct LaunchOutcome {
    // The edition's close-on-play flag, as the launch copied it: the
    // launcher ends, instead of hiding its window.
    bool close_launcher = false;

    friend bool operator==(const LaunchOutcome&, const LaunchOutcome&) = default;
};

}  // namespace marlin::launches
