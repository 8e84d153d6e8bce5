// A URL opener that starts nothing: it records every address it is asked to
// open, and fails on demand.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/url_opener.hpp"

namespace marlin::test_support {

class RecordingUrlOpener final : public platform::UrlOpener {
public:
    // Records the text, then fails when `fail` is set.
    platform::OsResult<void> open(std::string_view url) override;

    // Every text passed to open(), in call order (failed calls included).
    std::vector<std::string> opened() const;

    // While set, open() fails.
    bool fail = false;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace marlin::test_support
