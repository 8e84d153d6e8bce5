#include "core/framework/script_engine.hpp"

#include "core/platform/environment.hpp"

namespace marlin::framework {

void keep_scripts_off_optimising_compilers() {
    // The engine reads its options from variables named JSC_<option>.
    platform::set_unless_chosen("JSC_useDFGJIT", "false");
    platform::set_unless_chosen("JSC_useFTLJIT", "false");
}

}  // namespace marlin::framework
