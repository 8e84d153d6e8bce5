// The slug rule of news items. A slug goes into request paths and page
// addresses as it is, so only this narrow form is ever accepted.
#pragma once

#include <cstddef>
#include <string_view>

namespace marlin::portal {

inline constexpr std::size_t kMaxSlugBytes = 100;

// 1 to 100 bytes: one or more segments of "a"-"z" and "0"-"9", joined by
// single "-" (none at either end).
bool is_valid_slug(std::string_view slug) noexcept;

}  // namespace marlin::portal
