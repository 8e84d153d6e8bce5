/*
 * Gives the English label for Language::en and the Spanish one for every other value.
 */
#include "core/lib/credential_label.hpp"

namespace marlin::lib {

std::string credential_label(models::Language language) {
    if (language == models::Language::en) return "L2 Marlin Launcher: saved session";
    return "L2 Marlin Launcher: sesión guardada";
}

}  // namespace marlin::lib
