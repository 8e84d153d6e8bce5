// A downloaded client can start: the file the system runs as a program
// comes out of the download runnable, plain or expanded from zstd, and no
// other file does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/updater/install_file.hpp"
#include "download_harness.hpp"

namespace marlin::updater {
namespace {

using testing::DownloadHarness;

unsigned mode_of(const test_support::GameFolder& game, std::string_view rel) {
    struct stat st{};
    if (::stat(game.at(rel).c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(DownloadedPrograms, AreRunnableAndNothingElseIs) {
    DownloadHarness h;
    const std::string program = test_support::pattern_bytes(20'000, 11);
    ASSERT_TRUE(h.run(h.plain("system/l2.exe", program)));
    ASSERT_TRUE(h.run(h.compressed("system/Helper.EXE", std::string(30'000, 'h'))));
    ASSERT_TRUE(h.run(h.plain("system/L2.bin", test_support::pattern_bytes(20'000, 12))));
    ASSERT_TRUE(h.run(h.compressed("system/l2.ini", std::string(10'000, 'i'))));

    // Whoever may read a program may run it; the rest stays as created.
    const unsigned plain = mode_of(h.game, "system/L2.bin");
    EXPECT_EQ(plain & 0111, 0u);
    EXPECT_EQ(mode_of(h.game, "system/l2.ini"), plain);
    EXPECT_EQ(mode_of(h.game, "system/l2.exe"), plain | ((plain & 0444) >> 2));
    EXPECT_EQ(mode_of(h.game, "system/Helper.EXE"), plain | ((plain & 0444) >> 2));
    EXPECT_NE(mode_of(h.game, "system/l2.exe") & 0100, 0u);
    EXPECT_EQ(h.game.read("system/l2.exe"), program);
}

TEST(DownloadedPrograms, AreKnownByTheNamesEnding) {
    EXPECT_TRUE(installs_as_program("system/l2.exe"));
    EXPECT_TRUE(installs_as_program("L2.Exe"));
    EXPECT_FALSE(installs_as_program("system/.exe"));
    EXPECT_FALSE(installs_as_program("system/l2.exe.bak"));
    EXPECT_FALSE(installs_as_program("system.exe/l2.bin"));
    EXPECT_FALSE(installs_as_program("system/l2exe"));
}

}  // namespace
}  // namespace marlin::updater
