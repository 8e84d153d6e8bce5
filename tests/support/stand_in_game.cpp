#include "stand_in_game.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/crypto/sha256.hpp"
#include "core/game/guard/guard_protocol.hpp"
#include "core/updater/editions.hpp"
#include "manifest_signing.hpp"
#include "time_factor.hpp"

#ifndef MARLIN_STAND_IN_CLIENT
#error "MARLIN_STAND_IN_CLIENT must name the stand-in client program"
#endif

namespace marlin::test_support {

namespace {

// A file that can't be opened gives an empty string; stat_of() relies on this for a process that
// is gone.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Reads "key=value" lines, where "arg=" and "fd=" may repeat and keep their order. Without a
// "pid=" line the record counts as absent, so a file that is still empty isn't taken for a run.
std::optional<StandInRun> parse_run(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    StandInRun run;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("pid=", 0) == 0) run.pid = static_cast<std::uint32_t>(std::stoul(line.substr(4)));
        if (line.rfind("cwd=", 0) == 0) run.cwd = line.substr(4);
        if (line.rfind("arg=", 0) == 0) run.arguments.push_back(line.substr(4));
        if (line.rfind("fd=", 0) == 0) run.inherited.push_back(std::stoi(line.substr(3)));
    }
    if (run.pid == 0) return std::nullopt;
    return run;
}

// The process state letter of /proc/PID/stat and its parent id.
bool stat_of(std::uint32_t pid, char& state, std::uint32_t& parent) {
    const std::string line = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name in parentheses may itself hold spaces or ")", so the last ")" counts. In
    // "412 (l2.exe) S 97" it is at index 11, and the text from index 13 gives state S and parent
    // 97.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) return false;
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> parent;
    return static_cast<bool>(rest);
}

// ctest runs the cases of one program as processes side by side, all in
// one test session; each gets a runtime folder of its own (before any
// thread exists), so that what one case finds in the guard's socket folder
// is its own. Started clients inherit it.
const bool kPrivateRuntimeFolder = [] {
    const char* shared = std::getenv("XDG_RUNTIME_DIR");
    if (shared == nullptr || *shared == '\0') return false;
    // With /run/user/1000 and process id 4711 the variable becomes /run/user/1000/test-4711.
    const std::string own = std::string(shared) + "/test-" + std::to_string(::getpid());
    std::error_code error;
    std::filesystem::create_directory(own, error);
    std::filesystem::permissions(own, std::filesystem::perms::owner_all, error);
    return ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1) == 0;
}();

}  // namespace

StandInGame::StandInGame() {
    for (const std::string_view file : updater::kSystemRequiredFiles) {
        // Left out because copy_file below throws when its target already exists.
        if (file == "system/l2.exe") continue;
        folder_.file(file, "stand-in client file");
    }
    const std::filesystem::path client = folder_.at("system/l2.exe");
    std::filesystem::copy_file(MARLIN_STAND_IN_CLIENT, client);
    std::filesystem::permissions(client, std::filesystem::perms::owner_all);
}

// Runs before folder_ is destroyed, as end_all() still needs the run records in it.
StandInGame::~StandInGame() { end_all(); }

void StandInGame::set_mode(std::string_view mode_and_options) const {
    folder_.file("system/stand-in.mode", mode_and_options);
}

std::vector<StandInRun> StandInGame::runs() const {
    std::vector<StandInRun> out;
    std::error_code error;
    // With the error code, a folder that doesn't exist yet gives an empty range instead of an
    // exception, so the result is empty before the first run.
    for (const auto& entry : std::filesystem::directory_iterator(system_folder() / "stand-in-runs", error)) {
        if (entry.path().extension() == ".tmp") continue;
        if (auto run = parse_run(entry.path())) out.push_back(std::move(*run));
    }
    return out;
}

// Polls the record every 10 ms for up to 20 seconds, stretched by the time factor, and gives
// nullopt when the time is up. A record without its pid line is simply tried again.
std::optional<StandInRun> StandInGame::wait_for_run(std::uint32_t pid) const {
    const auto give_up = std::chrono::steady_clock::now() + test_support::scaled(std::chrono::seconds(20));
    const auto file = system_folder() / "stand-in-runs" / std::to_string(pid);
    while (std::chrono::steady_clock::now() < give_up) {
        if (auto run = parse_run(file)) return run;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

void StandInGame::end(std::uint32_t pid) const {
    // Signalled through a process descriptor, and only after checking that
    // it still is this folder's stand-in, so no other process that got the
    // id meanwhile is hit.
    const long pidfd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
    if (pidfd < 0) return;
    // The descriptor was opened before this check on purpose: if the process ended and its id was
    // given away in between, the signal still goes to the ended process and reaches nobody else.
    if (runs_stand_in(*this, pid)) ::syscall(SYS_pidfd_send_signal, static_cast<int>(pidfd), SIGKILL, nullptr, 0U);
    ::close(static_cast<int>(pidfd));
}

void StandInGame::end_all() const {
    // Records outlast their processes; end() passes over those that no longer run.
    for (const StandInRun& run : runs()) end(run.pid);
}

// A zombie keeps its /proc entry, so its state is checked first.
bool runs_stand_in(const StandInGame& game, std::uint32_t pid) {
    char state = 0;
    std::uint32_t parent = 0;
    if (!stat_of(pid, state, parent) || state == 'Z' || state == 'X') return false;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    // The kernel's link holds the resolved path, so the game's path must be resolved too; a
    // symlink in the temporary folder's path would otherwise make every comparison fail.
    return !error && exe == std::filesystem::weakly_canonical(game.system_folder() / "l2.exe");
}

std::filesystem::path runtime_folder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || *folder == '\0')
        throw std::runtime_error("XDG_RUNTIME_DIR is not set: run in the test session");
    return folder;
}

std::vector<std::string> guard_socket_names() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_folder() / guard::kSocketFolder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::vector<std::uint32_t> zombie_children() {
    std::vector<std::uint32_t> zombies;
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names in /proc are processes; this also keeps stoul from throwing on
        // names such as "self".
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<std::uint32_t>(std::stoul(name));
        char state = 0;
        std::uint32_t parent = 0;
        // A process that vanished since the listing makes stat_of() return false and is skipped.
        if (stat_of(pid, state, parent) && parent == self && state == 'Z') zombies.push_back(pid);
    }
    return zombies;
}

// Empty when the process is gone.
std::string proc_cmdline(std::uint32_t pid) { return read_file("/proc/" + std::to_string(pid) + "/cmdline"); }

}  // namespace marlin::test_support

namespace marlin::test_support {

// Size and digest come from one read of each file, so they agree with each other. A file changed
// afterwards no longer matches the manifest.
models::Manifest client_files_manifest(const StandInGame& game) {
    models::Manifest manifest = sample_manifest({});
    for (const std::string_view path : updater::kSystemRequiredFiles) {
        const std::string content = game.folder().read(path);
        manifest.files.push_back(models::Entry{std::string(path), content.size(),
                                               crypto::sha256_hex(std::string_view(content)), std::nullopt,
                                               std::nullopt});
    }
    return manifest;
}

}  // namespace marlin::test_support
