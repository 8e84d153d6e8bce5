// The desktop URL opener, run with a stand-in handler program that records
// how it was started and then waits until the test lets it end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/url_opener.hpp"
#include "core/runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/time_factor.hpp"
#include "tests/support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::eventually;
using test_support::read_all;
using test_support::TempFolder;

// Writes its pid, where its standard input comes from, its argument count
// and each argument on a line of "record", then blocks on the FIFO
// "release".
constexpr const char* kStandIn = R"(#!/bin/sh
dir=$(dirname "$0")
{
  echo "$$"
  readlink "/proc/$$/fd/0"
  echo "$#"
  for a in "$@"; do printf '%s\n' "$a"; done
} > "$dir/record.tmp"
mv "$dir/record.tmp" "$dir/record"
read line < "$dir/release"
)";

struct Started {
    pid_t pid = -1;
    std::string stdin_from;
    std::vector<std::string> args;
};

class SystemUrlOpener : public ::testing::Test {
protected:
    void SetUp() override {
        const auto script = folder.write("handler", kStandIn);
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ASSERT_EQ(::mkfifo((folder / "release").c_str(), 0600), 0);
        opener = system_url_opener(script.string());
    }

    // Opens `url`, which must return while the handler is still running,
    // then reads what the handler recorded.
    Started open_and_record(const std::string& url) {
        auto task = runtime::spawn([this, url] { return opener->open(url).has_value(); });
        // Bounded only to turn a hang into a failure: the handler does not
        // end before release(), so an opener that waits for it never returns.
        EXPECT_EQ(task.wait_for(test_support::scaled(std::chrono::seconds(30))), runtime::WaitStatus::ready);
        if (!task.is_finished()) {
            release();
            task.join();
            return {};
        }
        EXPECT_TRUE(task.join());
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder / "record"); }));
        std::istringstream lines(read_all(folder / "record"));
        std::filesystem::remove(folder / "record");
        Started started;
        std::string line;
        std::getline(lines, line);
        started.pid = static_cast<pid_t>(std::stol(line));
        std::getline(lines, started.stdin_from);
        std::getline(lines, line);
        const int count = std::stoi(line);
        for (int i = 0; i < count && std::getline(lines, line); ++i) started.args.push_back(line);
        return started;
    }

    // Lets the handler end.
    void release() {
        const int fd = ::open((folder / "release").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
    }

    // Gone altogether: a zombie still answers kill(pid, 0).
    static bool reaped(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

    TempFolder folder;
    std::unique_ptr<UrlOpener> opener;
};

TEST_F(SystemUrlOpener, StartsTheHandlerWithTheUrlAloneAndReapsIt) {
    const Started started = open_and_record("https://www.marlin.test/noticias/gran-evento");
    ASSERT_GT(started.pid, 0);
    EXPECT_EQ(started.args, std::vector<std::string>{"https://www.marlin.test/noticias/gran-evento"});
    EXPECT_EQ(started.stdin_from, "/dev/null");
    EXPECT_EQ(::getsid(started.pid), started.pid);  // a session of its own
    EXPECT_FALSE(reaped(started.pid));              // still running when open() returned
    release();
    EXPECT_TRUE(eventually([&] { return reaped(started.pid); }));
}

TEST_F(SystemUrlOpener, NoShellReadsTheUrl) {
    const std::string marker = (folder / "ran").string();
    const std::string url =
        "https://x.test/a;touch${IFS}" + marker + "&b=$(touch${IFS}" + marker + ")|`touch${IFS}" + marker + "`'\"\\*?";
    ASSERT_TRUE(is_openable_url(url));
    const Started started = open_and_record(url);
    EXPECT_EQ(started.args, std::vector<std::string>{url});
    release();
    EXPECT_TRUE(eventually([&] { return reaped(started.pid); }));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(SystemUrlOpener, RefusedTextsStartNothing) {
    const std::string refused[] = {
        "",
        "https://",
        "http://",
        "https:",
        "www.marlin.test",
        "file:///etc/passwd",
        "ftp://marlin.test/",
        "javascript:alert(1)",
        "HTTPS://MARLIN.TEST/",
        "-h",
        "--help",
        " https://marlin.test/",
        "https://marlin.test/a b",
        "https://marlin.test/\n--help",
        "https://marlin.test/\t",
        std::string("https://marlin.test/\0x", 22),
        "https://marlin.test/\x7f",
        "https://marlin.test/ni\xc3\xb1o",
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(testing::PrintToString(url));
        EXPECT_FALSE(is_openable_url(url));
        EXPECT_FALSE(opener->open(url));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "record"));
    EXPECT_FALSE(std::filesystem::exists(folder / "record.tmp"));
}

TEST(SystemUrlOpenerMissing, HandlerThatCannotStartFails) {
    TempFolder folder;
    const auto not_executable = folder.write("handler", "#!/bin/sh\n");
    for (const std::string& program : {std::string("/nonexistent/handler"), std::string("marlin-no-such-handler"),
                                       not_executable.string(), folder.path().string()}) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(system_url_opener(program)->open("https://www.marlin.test/"));
    }
}

}  // namespace
}  // namespace marlin::platform
