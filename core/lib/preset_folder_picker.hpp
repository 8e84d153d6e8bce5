// A folder picker that shows nothing and answers one preset folder, or a
// cancel for an empty one: what end-to-end tests of the program choose with
// (test builds only).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/folder_picker.hpp"

namespace marlin::lib {

class PresetFolderPicker final : public platform::FolderPicker {
public:
    explicit PresetFolderPicker(std::string folder) : folder_(std::move(folder)) {}

    std::optional<std::filesystem::path> pick_folder(const platform::FolderRequest&) override {
        if (folder_.empty()) return std::nullopt;
        return std::filesystem::path(folder_);
    }

private:
    std::string folder_;
};

}  // namespace marlin::lib
