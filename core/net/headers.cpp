/*
 * Keeps header fields in the order they were added in one vector and scans it from the front, so
 * lookup, replacement and removal share one ASCII case-insensitive comparison. The views handed
 * out point into the stored fields, so a later change to the list can leave them dangling.
 */
#include "core/net/headers.hpp"

#include <algorithm>

#include "core/text/ascii.hpp"

namespace marlin::net {

bool header_name_equals(std::string_view a, std::string_view b) noexcept {
    return text::ascii_equal_ignoring_case(a, b);
}

void Headers::add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

void Headers::set(std::string_view name, std::string_view value) {
    auto first = std::find_if(fields_.begin(), fields_.end(),
                              [&](const HeaderField& f) { return header_name_equals(f.name, name); });
    if (first == fields_.end()) {
        add(name, value);
        return;
    }
    // The first match keeps its place and its own spelling of the name. With A:1, B:2, a:3,
    // setting "a" to 9 leaves A:9, B:2.
    first->value.assign(value);
    const auto index = first - fields_.begin();
    fields_.erase(std::remove_if(fields_.begin() + index + 1, fields_.end(),
                                 [&](const HeaderField& f) { return header_name_equals(f.name, name); }),
                  fields_.end());
}

std::size_t Headers::remove(std::string_view name) {
    const auto before = fields_.size();
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [&](const HeaderField& f) { return header_name_equals(f.name, name); }),
                  fields_.end());
    return before - fields_.size();
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const HeaderField& f : fields_) {
        if (header_name_equals(f.name, name)) return std::string_view(f.value);
    }
    return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const HeaderField& f : fields_) {
        if (header_name_equals(f.name, name)) values.emplace_back(f.value);
    }
    return values;
}

// Joins the text as given, with no separator; while the list is empty it is dropped.
void Headers::append_to_last(std::string_view more) {
    if (!fields_.empty()) fields_.back().value.append(more);
}

}  // namespace marlin::net
