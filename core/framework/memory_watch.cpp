/*
 * Goes through the environment, which WebKit reads when it sets up its monitor.
 */
#include "core/framework/memory_watch.hpp"

#include "core/platform/environment.hpp"

namespace marlin::framework {

void watch_only_the_pages_own_memory() { platform::set_unless_chosen("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1"); }

}  // namespace marlin::framework
