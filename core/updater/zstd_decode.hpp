// Expansion of a downloaded zstd object into its staging file, bounded by
// the size the manifest gives the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/platform/confined_root.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/pause_gate.hpp"

namespace marlin::updater {

// The output buffer of one expansion: decoded bytes are hashed and written
// from it, so the whole file is never held in memory.
inline constexpr std::size_t kDecodeBufferSize = 262'144;

// Expands the zstd stream in `download` (a staging path) into `decoded`
// and returns the SHA-256 of the decoded bytes, 64 lower-case hexadecimal
// characters. Blocking.
// - Both paths are looked up without following links first
//   (safe_metadata); its error is returned.
// - `download` opened for reading: failure "UPDATE_READ"; its metadata
//   unreadable "UPDATE_WRITE", more than one name "UPDATE_PATH".
// - `decoded` opened for writing (created when missing): failure, unreadable
//   metadata or a failed cut to length 0 "UPDATE_WRITE", more than one name
//   "UPDATE_PATH". The link count is read before the file is cut, so a
//   second name elsewhere is never emptied.
// - The decoder (the library's default limits, no dictionary) cannot start
//   or the stream is not valid zstd (corrupt, cut short, trailing bytes):
//   "UPDATE_DOWNLOAD".
// - More decoded bytes than `expected_length`: "UPDATE_DOWNLOAD" before
//   anything beyond the length is written; fewer at the end: the same.
// - A write or the final flush fails: "UPDATE_WRITE".
// - Before every read the gate is passed: a pause holds the expansion; a
//   cancelled job ends it with "UPDATE_DOWNLOAD".
// On failure `decoded` may hold part of the output; the caller removes it.
Result<std::string> decode_zstd_object(const platform::ConfinedRoot& root, std::string_view download,
                                       std::string_view decoded, std::uint64_t expected_length, PauseGate pause);

// The blocking-pool body: owns its arguments while it runs; any exception
// (an allocation) becomes "UPDATE_READ", as a lost blocking task does.
Result<std::string> decode_zstd_blocking(GameRoot root, std::string download, std::string decoded,
                                         std::uint64_t expected_length, PauseGate pause) noexcept;

}  // namespace marlin::updater
