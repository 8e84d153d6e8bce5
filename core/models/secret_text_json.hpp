// SecretText as a JSON string, for records that hold tokens and tickets.
#pragma once

#include "core/json/codec.hpp"
#include "core/models/secret_text.hpp"

namespace marlin::json {

// Reads a JSON string only. The text is copied straight from the document's
// storage (itself wiped when the document goes) into the secret, so no plain
// copy exists at any point; a refused value allocates nothing.
template <>
struct Codec<models::SecretText> {
    static Expected<models::SecretText> read(Cursor c) {
        auto s = c.get_string();
        if (!s) return std::unexpected(s.error());
        return models::SecretText(*s);
    }
    // For request bodies, which are written into a wiping string.
    static void write(Writer& w, const models::SecretText& s) { w.string(s.view()); }
};

}  // namespace marlin::json
