// A game folder with the "system" layout whose client start file is the
// stand-in game client, and what tests need around it: the side file that
// chooses the stand-in's behaviour, the runs it recorded, the guard's
// socket folder and this process's zombie children. Every stand-in still
// running when the fixture goes is ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/manifest_records.hpp"
#include "game_folder.hpp"

namespace marlin::test_support {

struct StandInRun {
    std::uint32_t pid = 0;
    std::string cwd;
    std::vector<std::string> arguments;
    // Descriptors above the standard three that it found open at its start.
    std::vector<int> inherited;
};

class StandInGame {
public:
    // Every required file, l2.exe being the stand-in.
    StandInGame();
    ~StandInGame();
    StandInGame(const StandInGame&) = delete;
    StandInGame& operator=(const StandInGame&) = delete;

    const GameFolder& folder() const noexcept { return folder_; }
    std::filesystem::path path() const { return folder_.path(); }
    std::filesystem::path system_folder() const { return folder_.path() + "/system"; }

    // The stand-in's mode word and options ("hidden-window", "late-window
    // delay=800", ...); "normal" by default.
    void set_mode(std::string_view mode_and_options) const;

    // The runs recorded so far, in no particular order.
    std::vector<StandInRun> runs() const;
    // The run of `pid`, waiting for it to be written (up to a bound).
    std::optional<StandInRun> wait_for_run(std::uint32_t pid) const;

    // Ends the stand-in `pid` (when it still runs from this folder), or
    // every recorded one.
    void end(std::uint32_t pid) const;
    void end_all() const;

private:
    GameFolder folder_;
};

// A manifest (sample_manifest's other fields) listing the required client
// files of `game` as they are now: an update over it changes nothing.
models::Manifest client_files_manifest(const StandInGame& game);

// True while `pid` names a live (not zombie) process running the stand-in
// of `game`.
bool runs_stand_in(const StandInGame& game, std::uint32_t pid);

// The user's runtime folder of the test session ($XDG_RUNTIME_DIR).
std::filesystem::path runtime_folder();
// The names in the guard's socket folder (none when it does not exist).
std::vector<std::string> guard_socket_names();
// The ids of this process's children that have ended and not been reaped.
std::vector<std::uint32_t> zombie_children();

// The NUL-separated command line of `pid` as /proc shows it.
std::string proc_cmdline(std::uint32_t pid);

}  // namespace marlin::test_support
