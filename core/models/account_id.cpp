/*
 * Checks a text byte by byte for the 8-4-4-4-12 layout of a UUID, without parsing its value.
 */
#include "core/models/account_id.hpp"

namespace marlin::models {

namespace {

bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_account_id(std::string_view id) noexcept {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Index 8 passes only with "-", index 9 only with a hexadecimal digit.
        if (dash ? id[i] != '-' : !is_hex_digit(id[i])) return false;
    }
    return true;
}

}  // namespace marlin::models
