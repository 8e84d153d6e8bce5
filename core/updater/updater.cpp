/*
 * Builds an edition's updater and gives its jobs their pause gates. create makes the object only
 * once the key has parsed; with_system_layout then changes that same object, before it is shared.
 * Status tracker and gates use one clock, kept by address, so it must outlive the updater.
 */
#include "core/updater/updater.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/updater/editions.hpp"
#include "core/updater/verifying_key.hpp"

namespace marlin::updater {

std::size_t default_examination_threads() noexcept {
    // May be 0 when the count is unknown; the clamp turns that into 1, and 16 into 8.
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, kMaxExaminationThreads);
}

// The tracker gets no timer here, so under a test clock a held-back change waits for the next
// push.
Updater::Updater(std::filesystem::path cache_dir_, crypto::Ed25519PublicKey key, runtime::Executor& executor,
                 EmitStatus emit_, const runtime::MonotonicClock& clock)
    : cache_dir(std::move(cache_dir_)),
      required_files(kSystemEnRequiredFiles),
      system_dir(kSystemEnFolder),
      verifying_key(key),
      status(std::move(emit_), executor, clock),
      clock_(&clock) {}

Result<std::shared_ptr<Updater>> Updater::create(std::string_view key_text, std::filesystem::path cache_dir,
                                                 runtime::Executor& executor, EmitStatus emit,
                                                 const runtime::MonotonicClock& clock) {
    const auto key = parse_verifying_key(key_text);
    if (!key) return std::unexpected(key.error());
    // std::make_shared could not call the private constructor.
    return std::shared_ptr<Updater>(new Updater(std::move(cache_dir), *key, executor, std::move(emit), clock));
}

std::shared_ptr<Updater> Updater::with_system_layout(std::shared_ptr<Updater> self,
                                                     std::shared_ptr<AuthorisedSource> session) {
    self->session = std::move(session);
    self->required_files = kSystemRequiredFiles;
    self->system_dir = kSystemFolder;
    return self;
}

PauseGate Updater::pause_gate(runtime::CancelToken job) const {
    return PauseGate(status.pause_watch().subscribe(), std::move(job), *clock_);
}

}  // namespace marlin::updater
