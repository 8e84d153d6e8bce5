// An ordered list of HTTP header fields with case-insensitive lookup. Names
// and values may carry passwords and tokens, so their storage is wiped.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/wipe.hpp"

namespace marlin::net {

struct HeaderField {
    SecretString name;
    SecretString value;

    HeaderField(std::string_view n, std::string_view v) : name(n), value(v) {}
    HeaderField(const HeaderField&) = default;
    HeaderField(HeaderField&&) noexcept = default;
    HeaderField& operator=(const HeaderField&) = default;
    HeaderField& operator=(HeaderField&&) noexcept = default;
    // Also zeros the inline buffer of short strings, which the allocator
    // never sees.
    ~HeaderField() {
        wipe_text(name);
        wipe_text(value);
    }
};

class Headers {
public:
    using Fields = std::vector<HeaderField, WipingAllocator<HeaderField>>;

    // Appends a field, keeping any others of the same name.
    void add(std::string_view name, std::string_view value);
    // Replaces every field of that name with one field at the place of the
    // first (or at the end).
    void set(std::string_view name, std::string_view value);
    // Removes every field of that name; returns how many there were.
    std::size_t remove(std::string_view name);
    void clear() noexcept { fields_.clear(); }

    // The first value of the field, if any.
    std::optional<std::string_view> get(std::string_view name) const;
    // Every value of the field, in order.
    std::vector<std::string_view> get_all(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    std::size_t size() const noexcept { return fields_.size(); }
    bool empty() const noexcept { return fields_.empty(); }
    Fields::const_iterator begin() const noexcept { return fields_.begin(); }
    Fields::const_iterator end() const noexcept { return fields_.end(); }

    // Appends to the value of the last field (a folded header line).
    void append_to_last(std::string_view more);

private:
    Fields fields_;
};

// ASCII case-insensitive equality, as header names compare.
bool header_name_equals(std::string_view a, std::string_view b) noexcept;

}  // namespace marlin::net
