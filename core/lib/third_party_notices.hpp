// The notices of the third-party software the program links and embeds,
// gathered at build time.
#pragma once

#include <string>
#include <string_view>

namespace marlin::lib {

std::string_view third_party_notices();
// The same as one JSON string, encoded on the first call and kept.
const std::string& third_party_notices_json();

}  // namespace marlin::lib
