// The download task of one planned file: resumable download into the
// staging folder, verification, expansion of a compressed object, and the
// move into place, retried on network-type failures.
//
// The task is split where the network work ends: the transfer of each
// attempt runs in one of the job's transfer slots, the flush, the checks
// and the move into place in its finishing pool (run_download_pipeline).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/models/cache_records.hpp"
#include "core/models/error_record.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/download_context.hpp"
#include "core/updater/download_plan_entry.hpp"
#include "core/updater/download_progress.hpp"
#include "core/updater/download_step.hpp"
#include "core/updater/installed_file.hpp"

namespace marlin::updater {

inline constexpr int kDownloadAttempts = 3;
// The wait after attempt n (from 0) is this shifted left by n: 250 ms, 500 ms.
inline constexpr std::chrono::milliseconds kFirstRetryDelay{250};

// What an installed file gives the job's verification cache.

// One attempt:
// 1. the download file is looked up (safe_metadata: its error ends the
//    attempt); the resume offset is its length, or 0 when it is missing; a
//    file longer than the object is removed ("UPDATE_WRITE") and the offset
//    is 0; the credited count becomes the offset;
// 2. a download file as long as the object sends no request; otherwise
//    receive_object fetches the rest;
// 3. after the gate, the download file is hashed on the blocking pool
//    (hash_file: its error unchanged; a lost blocking task "UPDATE_READ");
//    a digest other than the object's removes it ("UPDATE_WRITE" when that
//    fails), takes its credit back and fails with "UPDATE_DOWNLOAD";
// 4. a compressed item is expanded on the blocking pool into its ".raw"
//    staging file (decode_zstd_object, bounded by the item's size); a
//    digest equal to the item's removes the download file ("UPDATE_WRITE")
//    and stages the decoded file; any other outcome removes the decoded
//    file (ignoring a failure) and the download file ("UPDATE_WRITE"),
//    takes the credit back and fails with the expansion's error, or
//    "UPDATE_DOWNLOAD" when only the digest differed;
// 5. after the gate, install_staged_file moves the staged file over the
//    item's path.
// A cancelled token ends the attempt at its next network read, pause wait
// or blocking read with "UPDATE_DOWNLOAD"; an abort never throws a verified
// download away (a half-written decoded file is removed).
Result<void> download_entry(const DownloadContext& context, const GameRoot& root, const PlanEntry& item,
                            std::string_view download_name, CreditedBytes& credited,
                            const runtime::CancelToken& cancel);

// The task: up to three attempts, each after a pause check; "UPDATE_PATH",
// "UPDATE_WRITE" and "UPDATE_SPACE" end it at once, any other failure is
// retried after first_retry_delay << attempt on the updater's clock, and
// the last attempt's error ends it. A cancelled token ends the task with
// the error of the attempt it stopped (the retry wait ends at once too).
// After a successful attempt: the installed file's stamp (its look-up error
// unchanged; missing or without a stamp "UPDATE_WRITE"), returned with the
// item's digest; the job counts the installed file as it takes it.
//
// Given as stages (download_step.hpp): this call runs the first transfer
// (the retry wait, the pause check, steps 1 and 2 of an attempt) and gives
// the finishing stage (steps 3 to 5, then the stamp), which gives the file,
// or, for a failure that is tried again, the next transfer stage. No stage
// throws.
Result<DownloadStep> download_entry_task(PlanEntry item, const DownloadContext& context, GameRoot root,
                                         const runtime::CancelToken& cancel) noexcept;

}  // namespace marlin::updater
