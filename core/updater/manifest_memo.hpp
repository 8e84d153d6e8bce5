// The memo of the last verified manifest: a job whose fetched manifest has
// the same bytes as the last one verified reuses it without fetching the
// signature or checking anything again.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/crypto/ed25519.hpp"
#include "core/models/error_record.hpp"
#include "core/models/manifest_records.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/updater/timings.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::updater {

// At most one pair (digest of the manifest bytes, the Manifest verified for
// exactly those bytes). Starts empty and is never cleared; only a
// successful verification replaces it. The mutex is held only for a
// comparison or a replacement.
class ManifestMemo {
public:
    ManifestMemo() = default;
    ManifestMemo(const ManifestMemo&) = delete;
    ManifestMemo& operator=(const ManifestMemo&) = delete;

    // The memo's manifest when its digest equals `digest` byte for byte.
    std::shared_ptr<const models::Manifest> find(std::string_view digest) const;
    void replace(std::string digest, std::shared_ptr<const models::Manifest> manifest);
    // Nothing was verified yet: find finds nothing.
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::pair<std::string, std::shared_ptr<const models::Manifest>>> held_;
};

// The manifest a job works with, and the digest of its bytes.
struct CheckedManifest {
    // 64 lower-case hexadecimal characters.
    std::string digest;
    std::shared_ptr<const models::Manifest> manifest;
    // The memo served it: no signature was fetched, nothing was checked.
    bool from_memo = false;
};

// The step of a job after "manifest.json" was fetched: the digest of the
// bytes; the memo's manifest when the digest is the memo's; otherwise the
// signature fetched from `source` ("manifest.sig?sha256=" + digest, at most
// 64 bytes; signatureMs set to the fetch's duration), verify_manifest with
// `key` (parseMs set to its duration) and the memo replaced. A failing
// fetch or check returns its error and leaves the memo as it was. With an
// empty memo the manifest's reading starts at once, beside the digest and
// the signature's fetch (it is used only once the signature is good).
Result<CheckedManifest> check_fetched_manifest(std::string_view bytes, ManifestMemo& memo, UpdateSource& source,
                                               const crypto::Ed25519PublicKey& key, SharedTimings& timings,
                                               const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

}  // namespace marlin::updater
