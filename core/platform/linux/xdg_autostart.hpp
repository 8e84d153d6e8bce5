// The login autostart entry as a desktop entry file in the user's XDG
// autostart folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/platform/autostart.hpp"

namespace marlin::platform {

inline constexpr std::string_view kAutostartEntryName = "L2MarlinLauncher.desktop";

class XdgAutostart final : public Autostart {
public:
    // Where the running program is; tests hand in their own.
    using ProgramPath = std::function<OsResult<std::filesystem::path>()>;

    // The entry `folder`/L2MarlinLauncher.desktop. With no ProgramPath the
    // system's (program_path.hpp) is used.
    explicit XdgAutostart(std::filesystem::path folder, ProgramPath program = {});

    const std::filesystem::path& entry_path() const noexcept { return entry_; }

    OsResult<AutostartEntry> read(std::size_t max_bytes) override;
    OsResult<void> write(std::string_view content) override;
    OsResult<void> remove() override;
    OsResult<std::string> entry_for_this_program() override;

private:
    std::filesystem::path entry_;
    ProgramPath program_;
};

}  // namespace marlin::platform
