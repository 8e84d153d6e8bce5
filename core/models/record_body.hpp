// Reading one record from a whole answer body.
#pragma once

#include <string_view>

#include "core/json/json.hpp"

namespace marlin::models::detail {

// json::read, with failures that concern the body as a whole (syntax, a
// second value, the wrong kind of value) also naming the record expected.
template <class T>
json::Expected<T> read_body(std::string_view body) {
    auto r = json::read<T>(body);
    if (!r && r.error().record.empty()) r.error().record = T::json_record().name;
    return r;
}

}  // namespace marlin::models::detail
