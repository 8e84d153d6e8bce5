// The session the demo backend issued, kept in the demo folder between runs
// of serve as a real server keeps the sessions it issued: a player who
// stayed signed in is still signed in after the backend started again.
// Readable by the owner only, like the keys, and replaced whole at each
// change.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "fake_session_api.hpp"

namespace marlin::demo {

// How long the demo honours a refresh token after it issued it.
inline constexpr std::chrono::seconds kRefreshLifetime = std::chrono::hours(24 * 30);

// The kept session; none when there is no file. A damaged file counts as
// none, and serve says so (naming the file, never what it holds).
std::optional<test::FakeSessionApi::Session> read_session(const std::filesystem::path& file);
// Writes the session; a session without a refresh token (signed out,
// revoked, expired) removes the file. Throws when it cannot.
void write_session(const std::filesystem::path& file, const test::FakeSessionApi::Session& session);

}  // namespace marlin::demo
