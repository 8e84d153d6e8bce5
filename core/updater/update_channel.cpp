/*
 * Names the signature resource of one manifest, appending its digest as given.
 */
#include "core/updater/update_channel.hpp"

namespace marlin::updater {

std::string signature_resource(std::string_view manifest_digest) {
    std::string name = "manifest.sig?sha256=";
    name += manifest_digest;
    return name;
}

}  // namespace marlin::updater
