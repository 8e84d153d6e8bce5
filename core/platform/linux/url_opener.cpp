/*
 * Opens a URL by starting a configured handler program with the URL as its only argument, after
 * is_openable_url has accepted the text. Failures, exceptions included, come back as OsError
 * values.
 */
#include "core/platform/url_opener.hpp"

#include <optional>
#include <utility>

#include "core/platform/linux/detached_spawn.hpp"

namespace marlin::platform {

namespace {

class XdgUrlOpener final : public UrlOpener {
public:
    explicit XdgUrlOpener(std::string program) : program_(std::move(program)) {}

    OsResult<void> open(std::string_view url) override {
        if (!is_openable_url(url)) return os_fail(ErrorKind::other, "URL text refused");
        // Copying the strings in start() can throw; the caller gets an error result instead.
        try {
            return start(url);
        } catch (...) {
            return os_fail(ErrorKind::other, "start URL handler");
        }
    }

private:
    OsResult<void> start(std::string_view url) const {
        // argv needs writable, null-terminated text, which a string_view does not promise, so both
        // strings are copied.
        std::string program = program_;
        std::string argument(url);
        char* argv[] = {program.data(), argument.data(), nullptr};

        if (int rc = spawn_detached(argv, ProgramLookup::search_path, std::nullopt); rc != 0) {
            return std::unexpected(OsError::from_errno(rc, "start URL handler"));
        }
        return {};
    }

    std::string program_;
};

}  // namespace

std::unique_ptr<UrlOpener> system_url_opener(std::string program) {
    return std::make_unique<XdgUrlOpener>(std::move(program));
}

}  // namespace marlin::platform
