// The program's own command authority, made once for a whole test program.
#pragma once

#include "core/config/permissions.hpp"

namespace marlin::test_support {

inline const config::Authority& authority() {
    static const config::Authority kA = config::program_authority();
    return kA;
}

}  // namespace marlin::test_support
