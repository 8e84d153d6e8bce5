// Progress records sent to the web UI: the update engine's status with its
// timing diagnostics, and the launch registry's snapshot. Written only;
// the program never reads them back.
//
// Every writer gives one compact object with every key, in a fixed order:
// texts as JSON strings (UTF-8 as it is), unsigned integers in decimal,
// 64-bit floats in their shortest form with a fraction or exponent (0.0,
// 100.0, 99.9; not finite: null), absent values as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/error_record.hpp"

namespace marlin::json {
class Writer;
}

namespace marlin::models {

// The diagnostics of one update job: durations in milliseconds (fractions
// kept), then counters. All zero at the start of a job.
struct UpdateTimings {
    double totalMs = 0.0;
    double manifestMs = 0.0;
    double signatureMs = 0.0;
    double parseMs = 0.0;
    double validationMs = 0.0;
    double cacheReadMs = 0.0;
    double metadataMs = 0.0;
    double hashingMs = 0.0;
    double comparisonMs = 0.0;
    double cacheWriteMs = 0.0;
    double downloadInstallMs = 0.0;
    std::uint64_t hashedFiles = 0;
    std::uint64_t hashBytes = 0;
    std::uint64_t metadataFiles = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t progressEvents = 0;

    // The 16 keys in member order.
    void serialize(json::Writer& w) const;

    friend bool operator==(const UpdateTimings&, const UpdateTimings&) = default;
};

// Where a client edition's update engine stands. Default-constructed it is
// the initial record of an engine that has not run a job.
struct UpdateStatus {
    // "checking", "download", "verify", "update", "play"
    std::string clientAction = "checking";
    // "quick", "full"
    std::string verificationMode = "quick";
    // "assess", "install", "repair"
    std::string retryAction = "assess";
    std::optional<UpdateTimings> diagnostics;
    std::uint64_t runId = 0;
    std::uint64_t revision = 0;
    // "idle", "checking", "downloading", "installing", "ready", "error", "paused"
    std::string phase = "idle";
    // "waiting", "active", "complete", "error"
    std::string downloadState = "waiting";
    bool downloadTotalKnown = false;
    // "waiting", "active", "complete", "error"
    std::string verificationState = "waiting";
    // "manifest", "local", "downloaded"
    std::string verificationStage = "manifest";
    bool verificationTotalKnown = false;
    // 0.0 to 100.0
    double percent = 0.0;
    // A manifest path.
    std::optional<std::string> currentFile;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
    std::uint64_t bytesPerSecond = 0;
    std::optional<std::uint64_t> etaSeconds;
    std::uint64_t checkedFiles = 0;
    std::uint64_t totalFiles = 0;
    // The manifest's version.
    std::optional<std::string> version;
    std::optional<ErrorRecord> error;

    // The 22 keys in member order.
    void serialize(json::Writer& w) const;

    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// One launch key's attempt.
struct LaunchAttempt {
    // The launch key.
    std::string gameAccountId;
    bool pending = false;
    std::string phase;
    std::uint64_t retryAfterMs = 0;
    std::optional<ErrorRecord> error;

    // {"gameAccountId","pending","phase","retryAfterMs","error"}
    void serialize(json::Writer& w) const;

    friend bool operator==(const LaunchAttempt&, const LaunchAttempt&) = default;
};

// The launch registry's snapshot: one attempt per registry entry.
struct LaunchStatus {
    std::uint64_t revision = 0;
    std::vector<LaunchAttempt> attempts;

    // {"revision":N,"attempts":[…]}
    void serialize(json::Writer& w) const;

    friend bool operator==(const LaunchStatus&, const LaunchStatus&) = default;
};

}  // namespace marlin::models
