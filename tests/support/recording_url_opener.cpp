/*
 * Notes each address under a mutex before the outcome is decided, so a call made to fail is listed
 * as well.
 */
#include "recording_url_opener.hpp"

namespace marlin::test_support {

platform::OsResult<void> RecordingUrlOpener::open(std::string_view url) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    if (fail) return platform::os_fail(platform::ErrorKind::other, "fake opener failure");
    return {};
}

std::vector<std::string> RecordingUrlOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace marlin::test_support
