/*
 * Builds the two profile paths and closes them to group and others before the view uses them. For
 * each path make_private creates what is missing, then narrows the parent and the folder itself.
 * The contents are walked only when one of those two was found open and could be narrowed, so a
 * profile that is already private costs a few look-ups.
 */
#include "core/framework/website_data.hpp"

#include <sys/stat.h>

#include <glib.h>

#include <system_error>

#include "core/framework/log_domain.hpp"
#include "core/platform/log.hpp"

namespace marlin::framework {

namespace {

namespace fs = std::filesystem;

constexpr fs::perms kShared = fs::perms::group_all | fs::perms::others_all;

// True when the folder was open to others and is 0700 now; links are left
// alone (a link in the place of the folder is not ours to change).
bool narrow(const fs::path& folder) {
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // The mask keeps the group and other bits: 0755 leaves 055 and goes on to chmod, while 0700
    // leaves 0 and returns false.
    if ((info.st_mode & 077) == 0) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

void narrow_contents(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_symlink(error)) continue;
        fs::permissions(it->path(), kShared, fs::perm_options::remove | fs::perm_options::nofollow, error);
        // The loop condition tests the same error, so without this one entry that refuses the
        // change would end the walk.
        error.clear();
    }
}

}  // namespace

WebsiteDataFolders website_data_folders(const fs::path& data_home, const fs::path& cache_home,
                                        std::string_view identifier) {
    return {data_home / identifier / "webview", cache_home / identifier / "webview"};
}

void make_private(const WebsiteDataFolders& folders) noexcept {
    try {
        for (const fs::path* folder : {&folders.data, &folders.cache}) {
            if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) {
                platform::log::warning(kLogDomain, "a folder of the web view's profile could not be made");
                continue;
            }
            const fs::path application = folder->parent_path();
            const bool was_open = narrow(application);
            // narrow stands left of the || so that it runs even when was_open is already true.
            if (narrow(*folder) || was_open) narrow_contents(application);
        }
    } catch (...) {
        platform::log::caught(kLogDomain, "making the web view's profile private");
    }
}

}  // namespace marlin::framework
