// The client's program made executable before its start: for its owner
// only, nothing else of its mode changed, and never through a link.
#include "core/platform/program_mode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/file_mode.hpp"
#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::file_mode;

TEST(ProgramMode, OnlyTheOwnersExecuteBitIsAdded) {
    test_support::TempFolder temp;
    const struct {
        unsigned before;
        unsigned after;
    } cases[] = {{0644, 0744}, {0600, 0700}, {0755, 0755}, {0711, 0711}};
    // The expected mode is the old one with 0100 added, so 0644 becomes 0744 and 0755 stays as it
    // is.
    for (const auto& c : cases) {
        const auto program = temp / "l2.exe";
        std::ofstream(program) << "program";
        // The mode a new file gets depends on the umask, so it is set explicitly to make the
        // starting point exact.
        ASSERT_EQ(::chmod(program.c_str(), c.before), 0);
        EXPECT_TRUE(allow_owner_execution(program).has_value()) << std::oct << c.before;
        EXPECT_EQ(file_mode(program), c.after) << std::oct << c.before;
        std::filesystem::remove(program);
    }
}

TEST(ProgramMode, ALinkAFolderOrNothingIsRefusedAndLeftAlone) {
    test_support::TempFolder temp;
    const auto target = temp / "target";
    std::ofstream(target) << "program";
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    std::filesystem::create_symlink(target, temp / "link");
    std::filesystem::create_directory(temp / "folder");

    // The link leads to a regular file that would be accepted by itself, so following it would
    // succeed and turn the target's 0644 into 0744; the mode check after it catches that.
    EXPECT_FALSE(allow_owner_execution(temp / "link").has_value());
    EXPECT_EQ(file_mode(target), 0644u);
    EXPECT_FALSE(allow_owner_execution(temp / "folder").has_value());
    EXPECT_FALSE(allow_owner_execution(temp / "missing").has_value());
}

}  // namespace
}  // namespace marlin::platform
