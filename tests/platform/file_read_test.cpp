/*
 * Checks that a file is read whole or not at all within a size limit, and that failures come back
 * as distinct error kinds. The second test lays out a real folder, pipe and file, so the kinds
 * follow from what the system reports.
 */
#include "core/platform/file_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::TempFolder;

TEST(ReadFile, ReadsWholeFilesUpToTheLimit) {
    TempFolder tmp;
    const auto empty = tmp.write("empty", "");
    const auto ten = tmp.write("ten", "0123456789");
    // A limit of 0 still admits an empty file.
    EXPECT_EQ(read_file(empty, 0), "");
    EXPECT_EQ(read_file(ten, 10), "0123456789");
    EXPECT_EQ(read_file(ten, kNoSizeLimit), "0123456789");
    // The limit is inclusive: ten bytes pass with 10 and fail with 9, without returning a
    // shortened text.
    const auto over = read_file(ten, 9);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, ErrorKind::too_large);
}

TEST(ReadFile, TellsMissingFromOtherFailures) {
    TempFolder tmp;
    tmp.write("file", "x");
    ::mkfifo((tmp / "pipe").c_str(), 0600);
    std::filesystem::create_directory(tmp / "folder");
    struct Case {
        std::filesystem::path path;
        ErrorKind kind;
    };
    const Case cases[] = {
        {tmp / "absent", ErrorKind::not_found},
        {tmp / "absent-folder/launcher.json", ErrorKind::not_found},
        {tmp / "folder", ErrorKind::is_directory},
        // Opening a pipe must neither block nor read it.
        {tmp / "pipe", ErrorKind::not_regular},
        // A file standing where a folder should be is not "missing".
        {tmp / "file/launcher.json", ErrorKind::other},
    };
    // The limit of 1024 is far above the one byte written, so size cannot be what fails here.
    for (const auto& c : cases) {
        const auto result = read_file(c.path, 1024);
        ASSERT_FALSE(result.has_value()) << c.path;
        EXPECT_EQ(result.error().kind, c.kind) << c.path;
    }
}

}  // namespace
}  // namespace marlin::platform
