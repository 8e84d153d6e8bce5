// Handing the launcher over to a verified installer: the bytes are written
// into a fresh folder that only this user may enter (under the user's
// runtime folder, else the cache folder, each only when nobody else can
// rearrange what it holds; never a shared temporary folder), started from
// there, and the launcher's process ends at once with code 0.
//
// The bytes written are the ones just verified and nobody else can reach
// the folder, so no other user can swap the file between the check and
// the start. The process ends before it could tidy up, so the next start
// removes what a hand-over left (remove_leftovers).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/models/error_record.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/process_exit.hpp"
#include "core/platform/process_start.hpp"
#include "core/self_update/ready_package.hpp"

namespace marlin::self_update {

class InstallerHandoff {
public:
    // `env` locates the user's folders.
    InstallerHandoff(platform::EnvLookup env, std::shared_ptr<platform::ProcessStarter> starter,
                     std::shared_ptr<platform::ProcessExit> exit);
    // This system's folders, process start and exit.
    static InstallerHandoff system();

    // Writes the installer, starts it with `arguments` and ends the
    // process. Returns only when the installer could not be placed or
    // started ("LAUNCHER_UPDATE_INSTALL", with nothing left behind), or
    // when the exit came back (a test's stand-in): success.
    Result<void> hand_over(const ReadyPackage& package, std::span<const std::string> arguments) const;

    // Removes the folders that earlier hand-overs made, with their
    // installers; for the start of the launcher, before any hand-over of
    // its own. Returns how many went.
    std::size_t remove_leftovers() const;

private:
    platform::EnvLookup env_;
    std::shared_ptr<platform::ProcessStarter> starter_;
    std::shared_ptr<platform::ProcessExit> exit_;
};

}  // namespace marlin::self_update
