// Which addresses may stand on a button of the player's public Discord
// profile: only a plain https page of a named host, nothing that points at
// the player's own machine or network, carries credentials or carries data
// in a query or fragment.
#pragma once

#include <string_view>

namespace marlin::presence {

// False for anything that does not parse as an absolute https URL; for the
// host "localhost" or an IP address; for a user name or password; for any
// query or fragment, a bare "?" or "#" included. Ports and paths are free.
bool is_public_https_url(std::string_view text);

}  // namespace marlin::presence
