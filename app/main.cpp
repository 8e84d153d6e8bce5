#include <string_view>
#include <vector>

#include "core/lib/run.hpp"

namespace marlin::generated {
// The web UI's build, embedded by the build.
const config::EmbeddedAssetTable& web_ui();
}  // namespace marlin::generated

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv, argv + argc);
    return marlin::lib::run(arguments, marlin::generated::web_ui());
}
