/*
 * Turns fetched manifest bytes into a checked manifest, or reuses the one already verified for the
 * same bytes. The digest comes first because it is both the memo's key and part of the signature's
 * resource name. The memo is written last, after the check has passed. Each memo method locks for
 * itself, so the memo may change between two calls.
 */
#include "core/updater/manifest_memo.hpp"

#include <optional>

#include "core/crypto/bytes.hpp"
#include "core/crypto/sha256.hpp"
#include "core/updater/manifest_verification.hpp"

namespace marlin::updater {

std::shared_ptr<const models::Manifest> ManifestMemo::find(std::string_view digest) const {
    std::lock_guard lock(mutex_);
    // The caller gets shared ownership, so its manifest survives a later replace.
    if (held_ && held_->first == digest) return held_->second;
    return nullptr;
}

void ManifestMemo::replace(std::string digest, std::shared_ptr<const models::Manifest> manifest) {
    std::lock_guard lock(mutex_);
    held_.emplace(std::move(digest), std::move(manifest));
}

bool ManifestMemo::empty() const {
    std::lock_guard lock(mutex_);
    return !held_;
}

Result<CheckedManifest> check_fetched_manifest(std::string_view bytes, ManifestMemo& memo, UpdateSource& source,
                                               const crypto::Ed25519PublicKey& key, SharedTimings& timings,
                                               const runtime::MonotonicClock& clock) {
    // An empty memo can serve nothing: the verification is certain to run,
    // and its reading starts before the digest is even known.
    std::optional<ManifestVerification> early;
    // The early reading only views `bytes`; on every return below, its destructor waits for a
    // reading still running.
    if (memo.empty()) early.emplace(crypto::as_bytes(bytes));

    CheckedManifest out;
    out.digest = crypto::sha256_hex(bytes);
    // Another job may have filled the memo since empty() was asked; the early reading is then
    // discarded.
    if (auto known = memo.find(out.digest)) {
        out.manifest = std::move(known);
        out.from_memo = true;
        return out;
    }

    const auto fetch_started = clock.now();
    auto signature = source.fetch(signature_resource(out.digest), kSignatureLimit);
    const double fetch_ms = elapsed_ms(fetch_started, clock.now());
    // Recorded before the error test, so a failed fetch leaves its duration too.
    timings.update([&](models::UpdateTimings& t) { t.signatureMs = fetch_ms; });
    if (!signature) return std::unexpected(signature.error());

    const auto check_started = clock.now();
    // With an early reading, parseMs covers only what is left: if reading takes 80 ms and the
    // fetch took 50, about 30 ms, or the signature check if longer.
    auto manifest = early ? early->finish(crypto::as_bytes(*signature), key) : verify_manifest(bytes, *signature, key);
    const double check_ms = elapsed_ms(check_started, clock.now());
    timings.update([&](models::UpdateTimings& t) { t.parseMs = check_ms; });
    if (!manifest) return std::unexpected(manifest.error());

    out.manifest = std::make_shared<const models::Manifest>(std::move(*manifest));
    memo.replace(out.digest, out.manifest);
    return out;
}

}  // namespace marlin::updater
