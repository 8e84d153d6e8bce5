// Error type of the crypto helpers, which sit below the models layer and so
// cannot use ErrorRecord: the text helpers' static-message error.
#pragma once

#include "core/text/error.hpp"

namespace marlin::crypto {

using text::Error;
using text::Expected;
using text::fail;

}  // namespace marlin::crypto
