// The one-time token of a protected start.
#pragma once

#include "core/models/error_record.hpp"
#include "core/models/secret_text.hpp"
#include "core/platform/random_source.hpp"

namespace marlin::guard {

// 32 bytes from `random` as 64 lower-case hexadecimal digits, the high half
// of each byte first. "GAME_GUARD" when the generator fails.
Result<models::SecretText> new_token(platform::RandomSource& random);

}  // namespace marlin::guard
