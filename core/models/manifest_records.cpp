#include "core/models/manifest_records.hpp"

#include <cstddef>

namespace marlin::models {

namespace {

template <class FieldEnum, std::size_t N>
json::Expected<FieldEnum> field_of(const std::array<std::string_view, N>& keys, std::string_view key,
                                   std::string_view record) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return static_cast<FieldEnum>(i);
    }
    return std::unexpected(json::Error{"unknown field", "field identifier", {}, record});
}

}  // namespace

json::Expected<Stored> Stored::deserialize(json::Cursor c) { return c.read<Stored>(); }

json::Expected<Variant> Variant::deserialize(json::Cursor c) { return c.read<Variant>(); }

json::Expected<Entry> Entry::deserialize(json::Cursor c) { return c.read<Entry>(); }

json::Expected<std::vector<Entry>> Entry::read_list(json::Cursor c) { return c.read<std::vector<Entry>>(); }

json::Expected<Entry::Field> Entry::field_from_str(std::string_view key) {
    return field_of<Field>(keys, key, expecting());
}

json::Expected<Manifest> Manifest::deserialize(std::string_view bytes) {
    return json::read_borrowing<Manifest>(bytes);
}

json::Expected<Manifest::Field> Manifest::field_from_str(std::string_view key) {
    return field_of<Field>(keys, key, expecting());
}

}  // namespace marlin::models
