/*
 * Parses bytes into a temporary Document and copies its root out as an independent generic value.
 */
#include "core/json/json.hpp"

namespace marlin::json {

Expected<Value> parse_value(std::string_view bytes, ReadOptions options) {
    // Building the value allocates too, after Document::parse and its own handler have finished.
    try {
        auto doc = Document::parse(bytes, options);
        if (!doc) return std::unexpected(doc.error());
        return doc->root().to_value();
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

}  // namespace marlin::json
