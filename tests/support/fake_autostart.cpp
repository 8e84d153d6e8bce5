/*
 * Answers the autostart operations from public fields that a test sets beforehand and may change
 * between calls. The failure flags are looked at before the content, so a failing call leaves the
 * content as it was.
 */
#include "fake_autostart.hpp"

#include <utility>

namespace marlin::test_support {

using platform::AutostartEntry;
using platform::ErrorKind;
using platform::os_fail;

FakeAutostart::FakeAutostart(std::string program_path) : program(std::move(program_path)) {}

platform::OsResult<AutostartEntry> FakeAutostart::read(std::size_t max_bytes) {
    if (fail_read) return os_fail(ErrorKind::other, "fake read failure");
    // The order decides when several fields are set: not_regular hides any content. A text of
    // exactly max_bytes still counts as present.
    if (not_regular) return AutostartEntry{AutostartEntry::State::not_regular, {}};
    if (!content) return AutostartEntry{AutostartEntry::State::missing, {}};
    if (content->size() > max_bytes) return AutostartEntry{AutostartEntry::State::too_large, {}};
    return AutostartEntry{AutostartEntry::State::present, *content};
}

platform::OsResult<void> FakeAutostart::write(std::string_view text) {
    // Counted before the failure check, so refused writes are included.
    ++writes;
    if (fail_write || not_regular) return os_fail(ErrorKind::other, "fake write failure");
    content = std::string(text);
    return {};
}

platform::OsResult<void> FakeAutostart::remove() {
    ++removes;
    if (fail_remove || not_regular) return os_fail(ErrorKind::other, "fake remove failure");
    content.reset();
    return {};
}

platform::OsResult<std::string> FakeAutostart::entry_for_this_program() {
    if (!program) return os_fail(ErrorKind::other, "fake: no program path");
    return "entry for " + *program;
}

}  // namespace marlin::test_support
