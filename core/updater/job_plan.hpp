// The plan of one update job: one view of each manifest entry, in the
// manifest's order, with the low-spec choice applied. The plan holds the
// manifest it was made from, so its views stay valid for as long as the
// plan lives, whatever happens to the memo or to the job's own reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/models/manifest_records.hpp"
#include "core/updater/download_plan_entry.hpp"

namespace marlin::updater {

struct PlannedFile {
    const models::Entry* entry = nullptr;
    // The low-spec form planned instead of the entry's own, or none.
    const models::Variant* low = nullptr;

    std::string_view path() const noexcept { return entry->path; }
    std::uint64_t size() const noexcept { return low ? low->size : entry->size; }
    std::string_view sha256() const noexcept { return low ? std::string_view(low->sha256) : entry->sha256; }
    // The compressed object, or null.
    const models::Stored* zstd() const noexcept {
        if (low) return low->zstd ? &*low->zstd : nullptr;
        return entry->zstd.get();
    }

    // An owning copy, as a download task receives it.
    PlanEntry copy() const {
        const models::Stored* object = zstd();
        return PlanEntry{entry->path, size(), std::string(sha256()),
                         object ? std::optional<models::Stored>(*object) : std::nullopt};
    }
};

// The entry's own form, or its low variant's when `low_spec` is on and it
// has one.
inline PlannedFile planned_file(const models::Entry& entry, bool low_spec) noexcept {
    return PlannedFile{&entry, low_spec && entry.low ? &*entry.low : nullptr};
}

class JobPlan {
public:
    JobPlan() = default;
    JobPlan(std::shared_ptr<const models::Manifest> manifest, bool low_spec) : manifest_(std::move(manifest)) {
        if (!manifest_) return;
        files_.reserve(manifest_->files.size());
        for (const auto& entry : manifest_->files) files_.push_back(planned_file(entry, low_spec));
    }

    std::span<const PlannedFile> files() const noexcept { return files_; }
    std::size_t size() const noexcept { return files_.size(); }
    const PlannedFile& operator[](std::size_t index) const noexcept { return files_[index]; }

private:
    std::shared_ptr<const models::Manifest> manifest_;
    std::vector<PlannedFile> files_;
};

}  // namespace marlin::updater
