/*
 * Writes the progress records as JSON objects, each method putting out one complete value on the
 * writer it is given. Larger records call smaller ones at the point where their value belongs:
 * UpdateStatus embeds UpdateTimings, and LaunchStatus embeds its LaunchAttempts. A key must be
 * followed by exactly one value, so optional members need a null branch.
 */
#include "core/models/progress_records.hpp"

#include "core/json/writer.hpp"

namespace marlin::models {

namespace {

// Writes only the value, so the caller must have written the key just before. An empty string that
// is present comes out as "", not as null.
template <class T>
void optional_text(json::Writer& w, const std::optional<T>& text) {
    if (text) {
        w.string(*text);
    } else {
        w.null();
    }
}

}  // namespace

void UpdateTimings::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("totalMs").number(totalMs);
    w.key("manifestMs").number(manifestMs);
    w.key("signatureMs").number(signatureMs);
    w.key("parseMs").number(parseMs);
    w.key("validationMs").number(validationMs);
    w.key("cacheReadMs").number(cacheReadMs);
    w.key("metadataMs").number(metadataMs);
    w.key("hashingMs").number(hashingMs);
    w.key("comparisonMs").number(comparisonMs);
    w.key("cacheWriteMs").number(cacheWriteMs);
    w.key("downloadInstallMs").number(downloadInstallMs);
    // From here on the members are counters and go through integer, not number: a count of 3 is
    // written as 3, where a duration of 3 is written as 3.0.
    w.key("hashedFiles").integer(hashedFiles);
    w.key("hashBytes").integer(hashBytes);
    w.key("metadataFiles").integer(metadataFiles);
    w.key("cacheHits").integer(cacheHits);
    w.key("progressEvents").integer(progressEvents);
    w.end_object();
}

void UpdateStatus::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("clientAction").string(clientAction);
    w.key("verificationMode").string(verificationMode);
    w.key("retryAction").string(retryAction);
    w.key("diagnostics");
    // Null says that there are no timings at all, unlike an object full of zeros, which is a job
    // that has just begun.
    if (diagnostics) {
        diagnostics->serialize(w);
    } else {
        w.null();
    }
    w.key("runId").integer(runId);
    w.key("revision").integer(revision);
    w.key("phase").string(phase);
    w.key("downloadState").string(downloadState);
    w.key("downloadTotalKnown").boolean(downloadTotalKnown);
    w.key("verificationState").string(verificationState);
    w.key("verificationStage").string(verificationStage);
    w.key("verificationTotalKnown").boolean(verificationTotalKnown);
    w.key("percent").number(percent);
    w.key("currentFile");
    optional_text(w, currentFile);
    w.key("downloaded").integer(downloaded);
    w.key("total").integer(total);
    w.key("bytesPerSecond").integer(bytesPerSecond);
    w.key("etaSeconds");
    // Tests presence, not the value: an estimate of 0 seconds is written as 0. optional_text does
    // not fit here, since it writes strings.
    if (etaSeconds) {
        w.integer(*etaSeconds);
    } else {
        w.null();
    }
    w.key("checkedFiles").integer(checkedFiles);
    w.key("totalFiles").integer(totalFiles);
    w.key("version");
    optional_text(w, version);
    // No key is written before this call, unlike for the other members: the helper is responsible
    // for the whole "error" field.
    ErrorRecord::serialize_optional_field(w, error);
    w.end_object();
}

void LaunchAttempt::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("gameAccountId").string(gameAccountId);
    w.key("pending").boolean(pending);
    w.key("phase").string(phase);
    w.key("retryAfterMs").integer(retryAfterMs);
    ErrorRecord::serialize_optional_field(w, error);
    w.end_object();
}

void LaunchStatus::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("revision").integer(revision);
    w.key("attempts").begin_array();
    // Attempts keep the order of the vector, and an empty one gives "attempts":[].
    for (const LaunchAttempt& a : attempts) a.serialize(w);
    w.end_array();
    w.end_object();
}

}  // namespace marlin::models
