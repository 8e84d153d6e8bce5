// The examination of every planned file of a job: look-up, stamp, cache
// comparison and, where needed, the hash, spread over several threads and
// handed back strictly in plan order, so that whatever the job does with
// the answers (status, cache, pending list, the first failure) is what one
// thread walking the plan would have done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/models/cache_records.hpp"
#include "core/models/error_record.hpp"
#include "core/platform/confined_root.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/updater/job_plan.hpp"
#include "core/updater/pause_gate.hpp"
#include "core/updater/verification_cache.hpp"

namespace marlin::updater {

// Planned files handed to one thread at a time; a folder with more files
// is shared, its handle opened once for all of them.
inline constexpr std::size_t kExaminationUnitFiles = 64;
// How far the threads may run ahead of the answers handed back, in units:
// bounds the memory of answers waiting for their turn.
inline constexpr std::size_t kExaminationWindowUnits = 64;

struct ExaminationSettings {
    // Hash every file of the right size, cache or not.
    bool full_verification = false;
    // Files under this folder (first component, ASCII case ignored) are
    // hashed on every job.
    std::string_view system_dir;
    // Threads that examine at once, the calling one included; 0 counts as 1.
    std::size_t threads = 1;
};

// What the examination of one planned file found.
struct Examined {
    enum class Verdict : std::uint8_t {
        missing,   // no file, no stamp, or another size: pending, not hashed
        cached,    // a cache hit that needs no hash
        verified,  // hashed, digest as planned
        corrupt,   // hashed, another digest: pending
    };

    Verdict verdict = Verdict::missing;
    std::optional<models::Stamp> stamp;
    // The stamp and the digest equal the cached entry.
    bool cache_hit = false;
    double metadata_ms = 0;
    double comparison_ms = 0;
    // Set for the verdicts that hashed.
    double hashing_ms = 0;
    std::uint64_t hashed_bytes = 0;
};

// Receives the answer for plan[index], in plan order, on the calling
// thread: the examination, or the failure that ends the job at that file
// (a look-up error, "UPDATE_PATH" for an entry that is not a regular file,
// a hash error). A failure returned by it stops the examination and is
// returned.
using ExaminationSink = std::function<Result<void>(std::size_t index, Result<Examined>&& answer)>;

// Gives each thread its own gate for its pauses (before each unit of files
// and each read of a hash), watching the token it is given.
using MakeGate = std::function<PauseGate(runtime::CancelToken)>;

// Examines plan[i] against recorded[i] (what the job's cache record holds
// for that file; an empty span for no record) for every i, under the
// job's `cancel`. Returns once every
// answer was handed to `sink` or the sink failed; the other threads are then
// stopped within one read and waited for, so none runs on after it returns.
Result<void> examine_plan(const platform::ConfinedRoot& root, std::span<const PlannedFile> plan,
                          std::span<const RecordedFile> recorded, const ExaminationSettings& settings,
                          const runtime::CancelToken& cancel, const MakeGate& make_gate, const ExaminationSink& sink);

}  // namespace marlin::updater
