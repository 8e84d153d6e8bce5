/*
 * Carries a check from the release request to a verified installer held in memory, and a held
 * package on to the hand-over. check_if_due leads to check, which takes the permit, notes the
 * start time and marks the status; run_check then reads the release, validates its address,
 * downloads, verifies on a blocking thread and fills the ready slot. Status edits all pass through
 * change_status, which numbers and publishes them. A failure in run_check travels back as a result
 * and becomes the status's error in one place, check_unguarded.
 */
#include "core/self_update/self_updater.hpp"

#include <chrono>
#include <utility>

#include "core/json/json.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"
#include "core/self_update/download_url.hpp"
#include "core/self_update/installer_download.hpp"
#include "core/self_update/log_domain.hpp"
#include "core/self_update/update_component.hpp"

namespace marlin::self_update {

SelfUpdater::SelfUpdater(api::ApiClient api, SelfUpdateSettings settings, ProgressCallback progress,
                         InstallerHandoff handoff, const runtime::MonotonicClock& clock)
    : api_(std::move(api)),
      settings_(std::move(settings)),
      progress_(std::move(progress)),
      handoff_(std::move(handoff)),
      clock_(&clock) {}

SelfUpdateStatus SelfUpdater::status() const {
    std::lock_guard lock(status_lock_);
    return status_;
}

// Applies one edit and its revision step under the lock, so no reader sees one without the other.
// The copy is taken there too: callback and caller get the record of this very change, even if
// another follows at once.
template <class Change>
SelfUpdateStatus SelfUpdater::change_status(Change&& change) {
    SelfUpdateStatus copy;
    {
        std::lock_guard lock(status_lock_);
        change(status_);
        ++status_.revision;
        copy = status_;
    }
    // The lock is free by now, so a callback may call status() without blocking itself. If it
    // throws, that is logged and the change stands.
    if (progress_) {
        try {
            progress_(copy);
        } catch (...) {
            platform::log::caught(kLogDomain, "progress callback");
        }
    }
    return copy;
}

// Wipes what the last check left, so an old version, byte count or error does not show beside the
// new phase.
SelfUpdateStatus SelfUpdater::mark_checking() {
    return change_status([](SelfUpdateStatus& s) {
        s.phase = SelfUpdatePhase::checking;
        s.downloaded = 0;
        s.version.reset();
        s.total.reset();
        s.error.reset();
    });
}

SelfUpdateStatus SelfUpdater::mark_downloading(std::string version) {
    // Capturing by reference is enough: the edit runs before change_status returns.
    return change_status([&](SelfUpdateStatus& s) {
        s.phase = SelfUpdatePhase::downloading;
        s.version = std::move(version);
    });
}

SelfUpdateStatus SelfUpdater::set_total(std::optional<std::uint64_t> total) {
    return change_status([&](SelfUpdateStatus& s) { s.total = total; });
}

SelfUpdateStatus SelfUpdater::set_downloaded(std::uint64_t downloaded) {
    return change_status([&](SelfUpdateStatus& s) { s.downloaded = downloaded; });
}

SelfUpdateStatus SelfUpdater::mark_ready() {
    return change_status([](SelfUpdateStatus& s) { s.phase = SelfUpdatePhase::ready; });
}

SelfUpdateStatus SelfUpdater::mark_installing() {
    return change_status([](SelfUpdateStatus& s) {
        s.phase = SelfUpdatePhase::installing;
        // Clears the error that mark_ready_with_error may have left from an earlier attempt.
        s.error.reset();
    });
}

SelfUpdateStatus SelfUpdater::mark_current() {
    return change_status([](SelfUpdateStatus& s) { s.phase = SelfUpdatePhase::current; });
}

SelfUpdateStatus SelfUpdater::mark_error(ErrorRecord error) {
    return change_status([&](SelfUpdateStatus& s) {
        s.phase = SelfUpdatePhase::error;
        s.error = error;
    });
}

SelfUpdateStatus SelfUpdater::mark_ready_with_error(ErrorRecord error) {
    return change_status([&](SelfUpdateStatus& s) {
        s.phase = SelfUpdatePhase::ready;
        s.error = error;
    });
}

bool SelfUpdater::is_check_due(runtime::MonotonicClock::time_point now) const {
    // status() takes and releases its own lock before the last-check lock is taken below, so the
    // two are not nested.
    switch (status().phase) {
        case SelfUpdatePhase::checking:
        case SelfUpdatePhase::downloading:
        case SelfUpdatePhase::ready:
        case SelfUpdatePhase::installing: return false;
        case SelfUpdatePhase::idle:
        case SelfUpdatePhase::current:
        case SelfUpdatePhase::error: break;
    }
    std::lock_guard lock(last_check_lock_);
    if (!last_check_) return true;
    const auto elapsed = now > *last_check_ ? now - *last_check_ : runtime::MonotonicClock::duration::zero();
    // The cast drops fractions: with a gap of 60 seconds, 59.9 elapsed counts as 59 and is not yet
    // due.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= settings_.min_check_gap;
}

void SelfUpdater::check_if_due() {
    try {
        // Another thread may begin a check right after this answer; the permit inside check() then
        // turns this one away as busy.
        if (!is_check_due(clock_->now())) return;
        (void)check();
    } catch (...) {
        platform::log::caught(kLogDomain, "launcher update check");
    }
}

std::optional<ReadyPackage> SelfUpdater::take_ready_package() {
    std::lock_guard lock(ready_lock_);
    // Moving out of the optional alone would leave it engaged with a hollow package; the exchange
    // empties it.
    return std::exchange(ready_, std::nullopt);
}

void SelfUpdater::store_ready_package(ReadyPackage package) {
    // Declared before the lock, so it is destroyed after it: a replaced installer's memory is
    // freed with the lock already released.
    std::optional<ReadyPackage> dropped;
    std::lock_guard lock(ready_lock_);
    dropped = std::exchange(ready_, std::move(package));
}

#if defined(MARLIN_TEST_BUILD)
void SelfUpdater::edit_ready_package_for_test(const std::function<void(ReadyPackage&)>& edit) {
    std::lock_guard lock(ready_lock_);
    if (ready_) edit(*ready_);
}
#endif

Result<SelfUpdateStatus> SelfUpdater::check() {
    try {
        return check_unguarded();
    } catch (...) {
        // Only the steps before the check proper can get here; they change
        // nothing that needs undoing.
        platform::log::caught(kLogDomain, "launcher update check");
        return models::fail(Code::LAUNCHER_UPDATE_NETWORK);
    }
}

Result<SelfUpdateStatus> SelfUpdater::check_unguarded() {
    // Kept in a local until the function returns, so the closing mark_error is also covered by the
    // permit.
    auto permit = busy_permit.try_acquire();
    if (!permit) return models::fail(Code::LAUNCHER_UPDATE_BUSY);
    {
        std::unique_lock lock(ready_lock_);
        if (ready_) {
            // Released first because status() takes another lock, and the locks are not nested.
            lock.unlock();
            return status();
        }
    }
    {
        std::lock_guard lock(last_check_lock_);
        // Noted before the request, so a failed check also has to wait out the gap. A call that
        // was turned away as busy or found a package waiting does not move it.
        last_check_ = clock_->now();
    }
    mark_checking();
    Result<SelfUpdateStatus> outcome = models::fail(Code::LAUNCHER_UPDATE_NETWORK);
    try {
        outcome = run_check();
    } catch (...) {
        // By now the status says "checking" or later. The exception becomes a result here so that
        // mark_error below still runs; otherwise the phase would stay and is_check_due would keep
        // answering no.
        platform::log::caught(kLogDomain, "launcher update check");
        outcome = models::fail(Code::LAUNCHER_UPDATE_NETWORK);
    }
    if (!outcome) mark_error(outcome.error());
    return outcome;
}

Result<SelfUpdateStatus> SelfUpdater::run_check() {
    // Any failure of the request itself, whatever the API client made of
    // it, is a network failure of the update.
    auto document = api_.request<json::Value>(net::Method::get, settings_.release_path);
    if (!document) return models::fail(Code::LAUNCHER_UPDATE_NETWORK);
    auto component = UpdateComponent::create(settings_);
    if (!component) return std::unexpected(component.error());
    auto release = component->read_release(*document);
    if (!release) return std::unexpected(release.error());
    // The outer result was a failure; an empty optional inside it is a success that says nothing
    // newer exists.
    if (!*release) return mark_current();

    // Copied out, as the release itself is moved into the verification job further down.
    const std::string version = (*release)->version_text();
    // Checked before the status names a version and before any installer byte is requested.
    if (auto valid = validate_download_url(api_, version, (*release)->url); !valid) {
        return std::unexpected(valid.error());
    }
    mark_downloading(version);

    DownloadReport report;
    // Both reports go through change_status, so each one raises the revision and reaches the
    // progress callback.
    report.total = [this](std::optional<std::uint64_t> total) { set_total(total); };
    report.downloaded = [this](std::uint64_t count) { set_downloaded(count); };
    auto installer = download_installer(api_, download_request(api_, (*release)->url, settings_.download_timeout),
                                        *clock_, settings_.progress_interval, report);
    if (!installer) return std::unexpected(installer.error());

    // Hashing and verifying up to the cap keeps a worker busy: a blocking
    // thread does it.
    auto job = runtime::spawn_blocking([this, release = std::move(**release), bytes = std::move(*installer)]() mutable {
        return verify_package_blocking(std::move(release), std::move(bytes));
    });
    auto verified = job.join_result();
    // A job that ended without a result and a package that was refused give the same error.
    if (!verified || !*verified) return models::fail(Code::LAUNCHER_UPDATE_SIGNATURE);
    ReadyPackage package = std::move(**verified);
    // Progress reports are spaced out, so the last may lie below the full size; this sets the
    // exact count. It must precede the move of the package.
    set_downloaded(package.installer.size());
    // Stored before the phase changes: whoever reads "ready" from this check can already find the
    // package in the slot.
    store_ready_package(std::move(package));
    return mark_ready();
}

Result<ReadyPackage> SelfUpdater::verify_package_blocking(ReleaseRecord release,
                                                          std::vector<std::uint8_t> installer) const {
    const auto component = UpdateComponent::create(settings_);
    // Verified while both are still whole; they move into the package only after they pass.
    if (!component || !component->verify(release, installer)) return models::fail(Code::LAUNCHER_UPDATE_SIGNATURE);
    return ReadyPackage{std::move(release), std::move(installer)};
}

InstallAttempt SelfUpdater::install_package_blocking(ReadyPackage package) const {
    // Starts out as an unverified failure, so the early return needs no further setting. The
    // package travels inside the attempt and thus comes back to the caller when the installation
    // fails.
    InstallAttempt attempt{std::move(package), false, models::fail(Code::LAUNCHER_UPDATE_INSTALL)};
    const auto component = UpdateComponent::create(settings_);
    if (!component || !component->verify(attempt.package.release, attempt.package.installer)) return attempt;
    // Set before the hand-over, so a failed start shows as verified with an error, while a package
    // that no longer matches its signature stays unverified.
    attempt.verified = true;
    attempt.outcome = handoff_.hand_over(attempt.package, component->installer_arguments());
    return attempt;
}

}  // namespace marlin::self_update
