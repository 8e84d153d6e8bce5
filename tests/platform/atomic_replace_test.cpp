/*
 * Exercises replace_file_atomically on real temporary folders: a call either puts the whole new
 * content under the target's name or fails and leaves what was there. Each test makes its own
 * TempFolder, calls the function and reads the result back; several also list the folder, because
 * a forgotten temporary would show up as a second name. ReplaceFaults steers the inner steps from
 * outside, by limiting how much one write takes and by making a chosen ReplaceStep report an
 * errno.
 */
#include "core/platform/atomic_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::read_all;
using test_support::TempFolder;

TEST(AtomicReplace, FirstWriteCreatesFoldersAndAPrivateFile) {
    TempFolder tmp;
    const auto target = tmp / "a/b/launcher.json";
    ASSERT_TRUE(replace_file_atomically(target, "{\"x\":1}").has_value());
    EXPECT_EQ(read_all(target), "{\"x\":1}");
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((tmp / "a").c_str(), &info), 0);
    // The mask 0077 covers the group and other bits, so the created parent must be closed to
    // everyone but its owner.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_EQ(std::vector<std::string>{"launcher.json"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp / "a/b")) names.push_back(e.path().filename());
        return names;
    }());
}

TEST(AtomicReplace, OverwriteReplacesTheWholeContent) {
    TempFolder tmp;
    // The old text is longer than the new one, so writing over it in place without cutting would
    // leave a visible tail.
    const auto target = tmp.write("launcher.json", "a much longer old content than the new one");
    ASSERT_TRUE(replace_file_atomically(target, "new").has_value());
    EXPECT_EQ(read_all(target), "new");
    ASSERT_TRUE(replace_file_atomically(target, "").has_value());
    EXPECT_EQ(read_all(target), "");
    EXPECT_EQ(tmp.names(), std::vector<std::string>{"launcher.json"});
}

TEST(AtomicReplace, ShortWritesAreContinued) {
    TempFolder tmp;
    const auto target = tmp / "launcher.json";
    std::string content(10000, 'x');
    // 10003 bytes in pieces of at most 7 need 1429 writes; the distinct ending makes a lost or
    // misplaced tail visible.
    content += "end";
    ReplaceFaults faults;
    faults.max_write_chunk = 7;
    ASSERT_TRUE(replace_file_atomically(target, content, &faults).has_value());
    EXPECT_EQ(read_all(target), content);
}

// A failure at any step leaves the old bytes and no temporary file.
class ReplaceFailure : public ::testing::TestWithParam<ReplaceStep> {};

TEST_P(ReplaceFailure, LeavesTheOldFileAndNoTemporary) {
    TempFolder tmp;
    const auto target = tmp.write("launcher.json", "old bytes");
    int writes = 0;
    ReplaceFaults faults;
    // The write case needs at least three pieces: the 28 new bytes make seven at 4 bytes each, and
    // the hook fails the third. In one piece its counter would stop at 1 and the replacement would
    // succeed.
    faults.max_write_chunk = 4;
    faults.fail = [&](ReplaceStep step) {
        if (step != GetParam()) return 0;
        // Fail a write part-way, after some bytes reached the temporary file.
        if (step == ReplaceStep::write && ++writes < 3) return 0;
        return EIO;
    };
    const auto result = replace_file_atomically(target, "new content that never lands", &faults);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, EIO);
    EXPECT_EQ(read_all(target), "old bytes");
    EXPECT_EQ(tmp.names(), std::vector<std::string>{"launcher.json"});
}

INSTANTIATE_TEST_SUITE_P(Steps, ReplaceFailure,
                         ::testing::Values(ReplaceStep::create_parent, ReplaceStep::create_temporary,
                                           ReplaceStep::write, ReplaceStep::flush, ReplaceStep::close,
                                           ReplaceStep::rename));

TEST(AtomicReplace, TargetThatIsAFolderFailsAndStaysAsItWas) {
    TempFolder tmp;
    tmp.write("launcher.json/inside", "kept");
    const auto result = replace_file_atomically(tmp / "launcher.json", "new");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(read_all(tmp / "launcher.json/inside"), "kept");
    EXPECT_EQ(tmp.names(), std::vector<std::string>{"launcher.json"});
}

TEST(AtomicReplace, PathsWithoutAUsableParentFail) {
    TempFolder tmp;
    const auto no_parent = replace_file_atomically("launcher.json", "x");
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().what, "missing parent");

    tmp.write("file", "a file where a folder should be");
    EXPECT_FALSE(replace_file_atomically(tmp / "file/launcher.json", "x").has_value());
    EXPECT_EQ(read_all(tmp / "file"), "a file where a folder should be");
}

TEST(AtomicReplace, ConcurrentWritersNeverMixContentOrLeaveTemporaries) {
    TempFolder tmp;
    const auto target = tmp / "cache.json";
    std::vector<std::thread> writers;
    std::vector<std::string> contents;
    // Each writer has its own letter, 'a' to 'h', so a mix of two writers' bytes equals none of
    // the eight strings. The vector is complete before the first thread starts, because the
    // threads read it without a lock.
    for (int i = 0; i < 8; ++i) contents.push_back(std::string(4096, static_cast<char>('a' + i)));
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                if (!replace_file_atomically(target, contents[i])) ++failures;
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string final_content = read_all(target);
    EXPECT_NE(std::find(contents.begin(), contents.end(), final_content), contents.end());
    EXPECT_EQ(tmp.names(), std::vector<std::string>{"cache.json"});
}

}  // namespace
}  // namespace marlin::platform
