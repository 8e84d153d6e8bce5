// The end of the window in which a guard bootstrap may expire.
#pragma once

#include "core/text/rfc3339.hpp"

namespace marlin::models {

// `now` three minutes later: seconds, fraction and UTC offset kept; day,
// month and year roll over. Past the year 9999 it fails with "resulting
// value is out of range".
text::Expected<text::DateTime> ticket_window_end(const text::DateTime& now);

}  // namespace marlin::models
