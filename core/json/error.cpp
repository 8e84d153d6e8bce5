/*
 * Puts an error's static parts into one diagnostic line, leaving out those that are empty.
 */
#include "core/json/error.hpp"

#include <charconv>

namespace marlin::json {

std::string Error::text() const {
    std::string out(problem);
    if (!expected.empty()) {
        out += ", expected ";
        out += expected;
    }
    if (!field.empty()) {
        out += ", field \"";
        out += field;
        out += '"';
    }
    if (!record.empty()) {
        // With a field the record reads `field "level" of struct Character`; without one it reads
        // `, in struct Character`.
        out += field.empty() ? ", in " : " of ";
        out += record;
    }
    if (offset != kNoOffset) {
        // A 64-bit offset has at most 20 digits, so the conversion cannot run out of room.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
        out += " at byte ";
        out.append(digits, end);
    }
    return out;
}

}  // namespace marlin::json
