// The network part of one download attempt: the authorised request to the
// update channel, at most one redirect to the object-storage host, and the
// answer's body streamed into the download file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/platform/confined_file.hpp"
#include "core/platform/confined_root.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/updater/download_context.hpp"
#include "core/updater/download_plan_entry.hpp"
#include "core/updater/download_progress.hpp"
#include "core/updater/hashing.hpp"
#include "core/updater/pause_gate.hpp"

namespace marlin::updater {

// A download file that arrived whole, still open and not yet forced to disk.
struct ReceivedObject {
    platform::ConfinedFile file;
    // The file's digest, taken from the bytes as they were written; none
    // when the attempt appended to a partial file, whose earlier bytes only
    // the file itself holds.
    std::optional<FileDigest> digest;
    // Time spent hashing, on the gate's clock.
    double hashing_ms = 0;
};

// Fetches the item's object from `offset` on into the download file
// `download_name` and gives it back complete and still open, not yet
// forced to disk (the caller flushes it while it verifies it):
// - the session prepares the request (no session: "SESSION_EXPIRED"; its
//   own errors unchanged); the channel's headers and, from an offset above
//   0, "Range" are added;
// - a 307 answer is followed once, to the target storage_request accepts
//   ("SERVICE_UNAVAILABLE" otherwise; a missing or unreadable location
//   "UPDATE_NETWORK"); the follow-up carries "Range" again and nothing else
//   of ours;
// - the answer must be a 206 whose one "Content-Range" is exactly the one
//   expected, or a 200, which restarts the file from 0 and takes its
//   credited bytes back; any other status, a non-identity encoding, no
//   head within the head time-out, no chunk within the chunk time-out
//   (paused time excluded), a transport failure or a body shorter than the
//   object: "UPDATE_NETWORK" (the bytes of a short body are flushed and
//   closed first, "UPDATE_WRITE" when that fails);
// - the download file is created under the staging folder (ensure_parent's
//   errors), opened for appending from an offset above 0, else cut to 0
//   once its single name is checked (only when it holds bytes): open,
//   metadata, cut and write failures "UPDATE_WRITE", a second name
//   "UPDATE_PATH";
// - before each chunk the gate is passed (a pause holds the transfer with
//   the file and the answer open); a chunk that would take the file past
//   the object size is not written: "UPDATE_DOWNLOAD"; each written chunk
//   is credited as received bytes.
// The token aborts the transfer, the pause wait and the wait for the head
// at once ("UPDATE_DOWNLOAD"). Whatever fails, the bytes written stay in
// the download file and `credited` matches them.
Result<ReceivedObject> receive_object(const DownloadContext& context, const platform::ConfinedRoot& root,
                                      const PlanEntry& item, std::string_view download_name, std::uint64_t offset,
                                      CreditedBytes& credited, PauseGate& gate, const runtime::CancelToken& cancel);

}  // namespace marlin::updater
