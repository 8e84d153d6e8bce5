// An in-memory login autostart entry, for driving the start-with-login
// rules through every state the real store can be in.
#pragma once

#include <optional>
#include <string>

#include "core/platform/autostart.hpp"

namespace marlin::test_support {

class FakeAutostart final : public platform::Autostart {
public:
    // The entry this "program" writes is "entry for PROGRAM".
    explicit FakeAutostart(std::string program = "/opt/marlin/launcher");

    platform::OsResult<platform::AutostartEntry> read(std::size_t max_bytes) override;
    platform::OsResult<void> write(std::string_view content) override;
    platform::OsResult<void> remove() override;
    platform::OsResult<std::string> entry_for_this_program() override;

    // What the store holds: none (missing), or a regular entry with that
    // content (too_large when it is longer than the reader's limit).
    std::optional<std::string> content;
    // Something other than a regular file stands under the entry's name.
    bool not_regular = false;
    // The running program's path; none: it cannot be found.
    std::optional<std::string> program;

    // While set, the operation fails.
    bool fail_read = false;
    bool fail_write = false;
    bool fail_remove = false;

    int writes = 0;
    int removes = 0;
};

}  // namespace marlin::test_support
