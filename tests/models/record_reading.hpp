// Helpers shared by the record tests.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace marlin::models::testing {

// Builds small documents without a sea of escaped quotes: ' becomes ".
inline std::string q(std::string text) {
    for (char& c : text) {
        if (c == '\'') c = '"';
    }
    return text;
}

// A document and the record it must read as.
template <class T>
struct ReadCase {
    std::string doc;
    T expected;
};

// A nested record's reader run on a whole document.
template <class T>
json::Expected<T> read_nested(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc) return std::unexpected(doc.error());
    return T::deserialize(doc->root());
}

// `{"<known members>,"<key>":[[[…]]]}` with `depth` nested arrays under
// the unknown key.
inline std::string with_deep_unknown(std::string_view members, std::string_view key, std::size_t depth) {
    std::string out = "{";
    out += members;
    out += ",\"";
    out += key;
    out += "\":";
    out.append(depth, '[');
    out.append(depth, ']');
    out += '}';
    return out;
}

}  // namespace marlin::models::testing
