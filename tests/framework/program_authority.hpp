// The program's own command authority, made once for a whole test program.
#pragma once

#include "core/config/permissions.hpp"

namespace marlin::test_support {

inline const config::Authority& authority() {
    static const config::Authority a = config::program_authority();
    return a;
}

}  // namespace marlin::test_support
