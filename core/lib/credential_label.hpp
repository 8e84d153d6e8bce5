// What the remembered session's keyring item is called where the player
// sees it (the desktop's password manager), in the interface language.
#pragma once

#include <string>

#include "core/models/language.hpp"

namespace marlin::lib {

std::string credential_label(models::Language language);

}  // namespace marlin::lib
