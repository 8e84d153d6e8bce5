/*
 * Moves and replaces secrets so that the storage given up is zeroed first or straight afterwards;
 * every path ends in wipe_text.
 */
#include "core/models/secret_text.hpp"

#include <utility>

namespace marlin::models {

SecretText SecretText::take(std::string& text) {
    // Copies instead of moving, so that the original's bytes are still there to wipe.
    SecretText out{std::string_view{text}};
    wipe_text(text);
    return out;
}

SecretText::SecretText(SecretText&& other) noexcept : value_(std::move(other.value_)) {
    // A moved-from small text keeps its bytes in its inline buffer.
    other.wipe();
}

SecretText& SecretText::operator=(const SecretText& other) {
    // Without this check, self-assignment would wipe the text before copying it.
    if (this != &other) {
        wipe();
        value_ = other.value_;
    }
    return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        value_ = std::move(other.value_);
        other.wipe();
    }
    return *this;
}

void SecretText::wipe() noexcept { wipe_text(value_); }

}  // namespace marlin::models
