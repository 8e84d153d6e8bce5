/*
 * Opens a game folder as a root and looks up paths below it, refusing links. open_root normalises
 * the text, examines the entry itself and only then opens it. safe_metadata walks a relative path
 * through that root, and ensure_parent calls it on both sides of making folders. They judge
 * entries by what to_metadata returns, where a link shows as the reparse-point attribute, and they
 * reduce each underlying failure to one fixed record.
 */
#include "core/updater/confinement.hpp"

#include <vector>

namespace marlin::updater {
namespace {

// The folder text as the system should see it: absolute, every "." and
// empty step dropped and every ".." taken back in the text, no trailing "/".
std::optional<std::string> normal_folder(std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 1;
    // The bound includes the size, so a trailing "/" yields one last empty part, which is dropped.
    // "/games//a/../b/" keeps "games", drops the empty part, pushes and pops "a", keeps "b" and
    // gives "/games/b".
    while (start <= folder.size()) {
        const std::size_t slash = folder.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? folder.size() : slash;
        const std::string_view part = folder.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing left to take back stays at the top, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string text;
    for (const auto part : parts) {
        text += '/';
        text += part;
    }
    if (text.empty()) text.assign(1, '/');
    return text;
}

}  // namespace

Metadata to_metadata(const platform::EntryStat& stat) noexcept {
    Metadata meta;
    switch (stat.kind) {
        case platform::EntryKind::directory:
            meta.kind = Metadata::Kind::directory;
            meta.attributes = kFileAttributeDirectory;
            break;
        case platform::EntryKind::regular: meta.kind = Metadata::Kind::regular; break;
        case platform::EntryKind::symlink:
            meta.kind = Metadata::Kind::other;
            meta.attributes = kFileAttributeReparsePoint;
            break;
        case platform::EntryKind::other: meta.kind = Metadata::Kind::other; break;
    }
    meta.length = stat.size;
    meta.modified = platform::unix_nanoseconds(stat.modified);
    meta.created = platform::creation_nanoseconds(stat);
    meta.links = stat.links;
    meta.identity = stat.identity;
    return meta;
}

Result<GameRoot> open_root(std::string_view folder) {
    const auto path = normal_folder(folder);
    if (!path) return std::unexpected(path_error());
    const auto own = platform::stat_path(*path, platform::LastLink::describe);
    if (!own) return std::unexpected(path_error(own.error()));
    const Metadata meta = to_metadata(*own);
    if (!meta.is_directory() || meta.is_reparse_point()) return std::unexpected(path_error());
    auto root = platform::ConfinedRoot::open(*path);
    if (!root) return std::unexpected(path_error(root.error()));
    return std::make_shared<const platform::ConfinedRoot>(std::move(*root));
}

Result<std::optional<Metadata>> safe_metadata(const platform::ConfinedRoot& root, std::string_view path) {
    if (path.empty()) return std::nullopt;
    const auto parts = platform::split_relative_path(path);
    if (!parts) return std::unexpected(path_error(parts.error()));
    // Each prefix ends inside `path`, so it is a view into it.
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const std::string_view part = (*parts)[i];
        // The end of this component as an offset into the path: for "a/b/c" the ends are 1, 3 and
        // 5, so "a", "a/b" and "a/b/c" are looked up in turn.
        const auto end = static_cast<std::size_t>(part.data() + part.size() - path.data());
        const auto stat = root.stat(path.substr(0, end));
        if (!stat) {
            // Absence at any depth is a result, not a failure; ensure_parent relies on this for
            // folders that do not exist yet.
            if (stat.error().not_found()) return std::nullopt;
            return std::unexpected(path_error(stat.error()));
        }
        const Metadata meta = to_metadata(*stat);
        // Tested before the return below, so that a link as the last component is refused too.
        if (meta.is_reparse_point()) return std::unexpected(path_error());
        if (i + 1 == parts->size()) return meta;
        if (!meta.is_directory()) return std::unexpected(path_error());
    }
    return std::nullopt;
}

Result<void> ensure_parent(const platform::ConfinedRoot& root, std::string_view path) {
    if (auto first = safe_metadata(root, path); !first) return std::unexpected(first.error());
    const std::size_t slash = path.rfind('/');
    // Without a "/" the entry lies directly in the root and there is no folder to make.
    if (slash != std::string_view::npos && slash > 0) {
        if (auto made = root.make_folders(path.substr(0, slash)); !made)
            return std::unexpected(write_error(made.error()));
    }
    // The tree may have changed since the first look-up, so a link that appeared meanwhile still
    // refuses the path.
    if (auto again = safe_metadata(root, path); !again) return std::unexpected(again.error());
    return {};
}

ErrorRecord path_error() noexcept { return ErrorRecord::of(Code::UPDATE_PATH); }
ErrorRecord write_error() noexcept { return ErrorRecord::of(Code::UPDATE_WRITE); }
ErrorRecord folder_error() noexcept { return ErrorRecord::of(Code::GAME_FOLDER_INVALID); }
ErrorRecord download_error() noexcept { return ErrorRecord::of(Code::UPDATE_DOWNLOAD); }
ErrorRecord read_error() noexcept { return ErrorRecord::of(Code::UPDATE_READ); }
ErrorRecord aborted_error() noexcept { return download_error(); }

}  // namespace marlin::updater
