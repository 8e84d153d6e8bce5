#include "core/framework/engine_environment.hpp"

#include "core/platform/environment.hpp"

namespace marlin::framework {

void choose_web_engine_environment() {
    // The script engine reads its options from variables named JSC_<option>.
    platform::set_unless_chosen("JSC_useDFGJIT", "false");
    platform::set_unless_chosen("JSC_useFTLJIT", "false");
    platform::set_unless_chosen("JSC_numberOfGCMarkers", "1");
    platform::set_unless_chosen("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
    platform::set_unless_chosen("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

}  // namespace marlin::framework
