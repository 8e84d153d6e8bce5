// SelfUpdater: the launcher's update of itself. One status record that the
// UI shows, a permit that lets one check or one installation run at a
// time, a slot holding the verified installer until it is installed, and
// the time of the last check. Built once at start-up and shared for the
// life of the process.
//
// The three short locks (status, ready slot, last check) guard copies and
// assignments only: none is held across a wait, a request or the progress
// callback, and none is taken while another is held. Every status change
// raises the revision by exactly one under the lock and hands a copy to
// the progress callback after the lock is released; two racing changes may
// reach the callback in either order, and the revision orders them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/runtime/permit.hpp"
#include "core/self_update/installer_handoff.hpp"
#include "core/self_update/ready_package.hpp"
#include "core/self_update/release_document.hpp"
#include "core/self_update/self_update_status.hpp"
#include "core/self_update/settings.hpp"

namespace marlin::self_update {

// Receives a copy of the record after every change; must not block.
using ProgressCallback = std::function<void(const SelfUpdateStatus&)>;

// What an installation job hands back: the package, and whether it was
// still sound and could be started.
struct InstallAttempt {
    ReadyPackage package;
    // False when the installer no longer matched its signature.
    bool verified = false;
    Result<void> outcome;
};

class SelfUpdater {
public:
    // `api` is the self-update's own client: its base fixes the origin of
    // installer addresses and its HTTP client carries the release request
    // and the download. `clock` serves the last-check time and the
    // progress rate; it must outlive the updater.
    SelfUpdater(api::ApiClient api, SelfUpdateSettings settings, ProgressCallback progress, InstallerHandoff handoff,
                const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());
    SelfUpdater(const SelfUpdater&) = delete;
    SelfUpdater& operator=(const SelfUpdater&) = delete;

    // A copy of the record; changes and emits nothing.
    SelfUpdateStatus status() const;

    // No while a check or installation is under way or a package waits
    // (checking, downloading, ready, installing); otherwise yes when no
    // check has run yet or the last one began at least the minimum gap
    // (whole seconds) before `now`. A `now` before the last check counts
    // as no time at all.
    bool is_check_due(runtime::MonotonicClock::time_point now) const;

    // Runs check() when a check is due by the clock; its result is dropped
    // (its failures are in the status). For the background task and the
    // window-focus check; blocks until the check ends.
    void check_if_due();

    // Asks the API for the release document and, for a newer release,
    // downloads its installer into memory, verifies its signature and
    // keeps it ready. "LAUNCHER_UPDATE_BUSY" at once, changing nothing,
    // while another check or an installation runs; the ready status as it
    // is, with no request, while a package waits. Every other failure is
    // also recorded as the status's error. Blocks until it ends.
    Result<SelfUpdateStatus> check();

    // The change operations; each raises the revision by one, emits, and
    // returns a copy of the new record.
    SelfUpdateStatus mark_checking();
    SelfUpdateStatus mark_downloading(std::string version);
    SelfUpdateStatus set_total(std::optional<std::uint64_t> total);
    SelfUpdateStatus set_downloaded(std::uint64_t downloaded);
    SelfUpdateStatus mark_ready();
    SelfUpdateStatus mark_installing();
    SelfUpdateStatus mark_current();
    SelfUpdateStatus mark_error(ErrorRecord error);
    SelfUpdateStatus mark_ready_with_error(ErrorRecord error);

    // The ready slot: taking leaves it empty; storing drops what was there.
    std::optional<ReadyPackage> take_ready_package();
    void store_ready_package(ReadyPackage package);

    // Verifies the installer against its release on the calling (blocking)
    // thread; "LAUNCHER_UPDATE_SIGNATURE" for any failure, dropping both.
    Result<ReadyPackage> verify_package_blocking(ReleaseRecord release, std::vector<std::uint8_t> installer) const;

    // Verifies the package again and, when it is sound, hands the launcher
    // over to its installer; comes back only when that failed (or, in
    // tests, when the process exit came back).
    InstallAttempt install_package_blocking(ReadyPackage package) const;

    const runtime::MonotonicClock& clock() const noexcept { return *clock_; }
    const SelfUpdateSettings& settings() const noexcept { return settings_; }

    // Held by a running check or installation; only ever tried.
    runtime::Permit busy_permit;

#if defined(MARLIN_TEST_BUILD)
    // Test builds only: changes the waiting package in place, if any.
    void edit_ready_package_for_test(const std::function<void(ReadyPackage&)>& edit);
#endif

private:
    template <class Change>
    SelfUpdateStatus change_status(Change&& change);
    // check() without its last guard against exceptions.
    Result<SelfUpdateStatus> check_unguarded();
    // Everything of a check after its status became "checking".
    Result<SelfUpdateStatus> run_check();

    const api::ApiClient api_;
    const SelfUpdateSettings settings_;
    const ProgressCallback progress_;
    const InstallerHandoff handoff_;
    const runtime::MonotonicClock* clock_;

    mutable std::mutex status_lock_;
    SelfUpdateStatus status_;
    mutable std::mutex ready_lock_;
    std::optional<ReadyPackage> ready_;
    mutable std::mutex last_check_lock_;
    std::optional<runtime::MonotonicClock::time_point> last_check_;
};

}  // namespace marlin::self_update
