// The JSON kinds as readers and the generic value see them.
#pragma once

#include <cstdint>

namespace marlin::json {

// `integer` is a number written without fraction or exponent that fits a
// signed or unsigned 64-bit integer; every other number is `floating`.
enum class Kind : std::uint8_t { null, boolean, integer, floating, string, array, object };

}  // namespace marlin::json

#include <concepts>
#include <type_traits>

namespace marlin::json {

// The C++ types read from and written as JSON integers: every integral type
// except bool and the character types.
template <class I>
concept IntegerType =
    std::integral<I> && !std::same_as<std::remove_cv_t<I>, bool> && !std::same_as<std::remove_cv_t<I>, char> &&
    !std::same_as<std::remove_cv_t<I>, wchar_t> && !std::same_as<std::remove_cv_t<I>, char8_t> &&
    !std::same_as<std::remove_cv_t<I>, char16_t> && !std::same_as<std::remove_cv_t<I>, char32_t>;

}  // namespace marlin::json
