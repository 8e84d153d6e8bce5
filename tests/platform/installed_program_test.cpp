/*
 * Checks that a running program's installed path is recovered from its /proc link after the file
 * was replaced, and that a removed file is reported as not_found. On Linux the link's text gains "
 * (deleted)" once the running file has lost its name, so the cases include files whose real name
 * ends that way.
 */
#include "core/platform/linux/installed_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/spawned_child.hpp"
#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

namespace fs = std::filesystem;
using test_support::SpawnedChild;
using test_support::TempFolder;

// A copy of sleep runs from a folder of the test's, as the launcher runs
// from its installed path; then its file is changed on disk under it.
TEST(InstalledProgramPath, IsWhereTheProgramIsInstalledWhateverHappenedToItsFile) {
    enum class Change { none, replaced, removed };
    struct Case {
        const char* name;
        const char* file;
        Change change;
        bool found;
    };
    const Case cases[] = {
        {"untouched", "marlin-launcher", Change::none, true},
        {"replaced by an upgrade", "marlin-launcher", Change::replaced, true},
        {"removed", "marlin-launcher", Change::removed, false},
        {"named like a removed file", "marlin-launcher (deleted)", Change::none, true},
        {"so named and replaced", "marlin-launcher (deleted)", Change::replaced, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const fs::path installed = tmp / c.file;
        fs::copy_file("/bin/sleep", installed);
        SpawnedChild child(installed.c_str());
        ASSERT_NE(child.pid(), 0u);
        const fs::path link = "/proc/" + std::to_string(child.pid()) + "/exe";
        // Confirms that the child already runs the copy before the file is changed; otherwise the
        // link would describe another program.
        ASSERT_EQ(fs::read_symlink(link), installed);
        if (c.change == Change::replaced) {
            // The new version is written beside the old one and renamed over it, since Linux
            // refuses to open a running program's file for writing. The child keeps the old file,
            // which no longer has a name.
            fs::copy_file("/bin/sleep", tmp / "new version");
            fs::rename(tmp / "new version", installed);
        } else if (c.change == Change::removed) {
            fs::remove(installed);
        }

        // When "marlin-launcher (deleted)" is replaced, the link ends in the suffix twice, and
        // only the last one may be dropped.
        const auto path = installed_program_path(link);
        if (c.found) {
            ASSERT_TRUE(path.has_value()) << path.error().what;
            EXPECT_EQ(*path, installed);
        } else {
            ASSERT_FALSE(path.has_value());
            EXPECT_EQ(path.error().kind, ErrorKind::not_found);
        }
    }
}

}  // namespace
}  // namespace marlin::platform
