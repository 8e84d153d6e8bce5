// Where the launcher's update of itself stands, as the UI sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"

namespace marlin::json {
class Writer;
}

namespace marlin::self_update {

enum class SelfUpdatePhase : std::uint8_t {
    idle = 0,         // no check has run since start
    checking = 1,     // the release request is in flight
    downloading = 2,  // the installer is being downloaded or verified
    ready = 3,        // a verified installer waits to be installed
    installing = 4,   // the installation has been started
    current = 5,      // the running launcher is the newest release
    error = 6,        // the last check (or a lost installation) failed
};

std::string_view to_string(SelfUpdatePhase phase) noexcept;

struct SelfUpdateStatus {
    std::uint64_t revision = 0;
    SelfUpdatePhase phase = SelfUpdatePhase::idle;
    // The release being downloaded or held ready.
    std::optional<std::string> version;
    // Installer bytes received so far.
    std::uint64_t downloaded = 0;
    // The size the download announced; none when it announced none.
    std::optional<std::uint64_t> total;
    std::optional<ErrorRecord> error;

    // {"revision","phase","version","downloaded","total","error"}, in this
    // order, absent values as null.
    void serialize(json::Writer& writer) const;

    friend bool operator==(const SelfUpdateStatus&, const SelfUpdateStatus&) = default;
};

}  // namespace marlin::self_update
