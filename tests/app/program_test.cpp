// The built program on the test display: one process per user, its exit,
// a failed start and its version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"

// Last: Xlib's macros clash with the test framework's names.
#include "support/test_display.hpp"

extern char** environ;

namespace marlin {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::scaled;

// Runs the built program as a child process with its own environment and with both output streams
// sent to files in `home`. The folder must outlive the object, since output() reads those files on
// demand. The exit status is kept once collected, so wait() can be called repeatedly and the
// destructor knows whether a child is still there.
class Program {
public:
    Program(const test_support::TempFolder& home, std::vector<std::string> arguments = {}) {
        // The child gets this list in place of the test's environment, so its settings, data and
        // cache paths lead into the temporary folder and not the user's own.
        std::vector<std::string> env{
            "HOME=" + home.path().string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1",
            "WEBKIT_DISABLE_COMPOSITING_MODE=1",
        };
        // A variable that is unset here is left out, which differs from passing it on empty.
        for (const char* name : {"DISPLAY", "PATH", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        std::vector<std::string> argv{MARLIN_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // These hold pointers into the strings of `argv` and `env`, so neither vector may change
        // between here and the spawn. Both arrays must end in a null pointer.
        std::vector<char*> c_argv, c_env;
        for (auto& a : argv) c_argv.push_back(a.data());
        for (auto& e : env) c_env.push_back(e.data());
        c_argv.push_back(nullptr);
        c_env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The counter goes up once per object and stdout reuses the number: the first child writes
        // stderr-1 and stdout-1, the second stderr-2 and stdout-2. Several children can thus share
        // one home without overwriting each other's output.
        stderr_path_ = (home / ("stderr-" + std::to_string(++count_))).string();
        posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        stdout_path_ = (home / ("stdout-" + std::to_string(count_))).string();
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid_, MARLIN_PROGRAM, &actions, nullptr, c_argv.data(), c_env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        // Without a status the child has not been collected, so it is killed and then waited for,
        // which leaves no zombie. After collection the system may reuse the pid, so it must not be
        // signalled.
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // The exit status once the program ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        // Polls without blocking, so a child that is still running at the limit gives an empty
        // result instead of a hang. A status from an earlier call skips the loop and is returned
        // at once.
        while (!status_ && Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // A death by signal is reported the way shells do it: SIGKILL, signal 9, becomes
                // 137.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }

    // Opens the file anew on each call, so it also works on a running child and returns what has
    // been written so far.
    std::string output(bool err = true) const {
        std::ifstream in(err ? stderr_path_ : stdout_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static inline int count_ = 0;
    pid_t pid_ = 0;
    std::optional<int> status_;
    std::string stderr_path_;
    std::string stdout_path_;
};

void prepare(const test_support::TempFolder& home) {
    for (const char* sub : {"config", "data", "cache", "runtime"}) std::filesystem::create_directories(home / sub);
    ::chmod((home / "runtime").c_str(), 0700);
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, and the test body does not run either.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
        prepare(home);
    }
    test_support::TempFolder home;
};

TEST_F(ProgramTest, ASecondStartHandsOverAndClosingTheWindowEndsTheProcessWithZero) {
    test_support::TestDisplay display;
    ASSERT_TRUE(display.opened());
    Program first(home);
    std::optional<Window> window;
    const auto give_up = Clock::now() + scaled(std::chrono::seconds(60));
    while (!(window = display.top_window_of(static_cast<std::uint32_t>(first.pid()))) && Clock::now() < give_up) {
        // The short wait is both the pause between two window lookups and the check that the
        // program has not ended early, in which case its stderr is shown.
        ASSERT_FALSE(first.wait(std::chrono::milliseconds(50))) << first.output();
    }
    ASSERT_TRUE(window) << "no window: " << first.output();

    Program second(home, {"--anything", "given"});
    // The second process must end by itself with zero while the first keeps running, which the
    // empty result of the next wait shows.
    EXPECT_EQ(second.wait(scaled(std::chrono::seconds(10))), 0) << second.output();
    EXPECT_FALSE(first.wait(scaled(std::chrono::milliseconds(200)))) << "the first ended: " << first.output();

    const auto asked = Clock::now();
    display.ask_to_close(*window);
    EXPECT_EQ(first.wait(scaled(std::chrono::seconds(10))), 0) << first.output();
    // Closing waits on nothing slow (a time-out, a thread's long sleep).
    EXPECT_LT(Clock::now() - asked, scaled(std::chrono::milliseconds(1500)));
}

TEST_F(ProgramTest, AConfigurationFileThatIsAFolderEndsTheStartWithItsText) {
    // A folder in the file's place cannot be read as a file, whatever rights the user running the
    // tests has.
    std::filesystem::create_directories(home / "config/com.l2marlin.launcher/launcher.json");
    Program program(home);
    EXPECT_EQ(program.wait(scaled(std::chrono::seconds(60))), 101);
    EXPECT_NE(program.output().find("No se pudo leer la configuración del juego\n"), std::string::npos)
        << program.output();
    // Nothing was left holding the instance: the next start takes it.
    Program version(home, {"--version"});
    EXPECT_EQ(version.wait(scaled(std::chrono::seconds(10))), 0);
}

// Uses no fixture, so it also runs where DISPLAY is unset, and therefore has to prepare its own
// home.
TEST(ProgramVersion, PrintsTheVersion) {
    test_support::TempFolder home;
    prepare(home);
    Program program(home, {"--version"});
    EXPECT_EQ(program.wait(scaled(std::chrono::seconds(10))), 0);
    EXPECT_EQ(program.output(false), std::string("l2-marlin-launcher ") + MARLIN_VERSION + "\n");
}

}  // namespace
}  // namespace marlin
