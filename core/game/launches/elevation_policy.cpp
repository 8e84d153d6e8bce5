/*
 * Supplies the policy that StartServices uses by default, a single shared object that approves
 * every path.
 */
#include "core/game/launches/elevation_policy.hpp"

namespace marlin::launches {

namespace {

class NoElevation final : public ElevationPolicy {
public:
    bool approve(const std::filesystem::path&) override { return true; }
};

}  // namespace

ElevationPolicy& no_elevation() noexcept {
    // Never deleted, so the reference stays valid even while static objects are being destroyed at
    // exit.
    static NoElevation* const kPolicy = new NoElevation();
    return *kPolicy;
}

}  // namespace marlin::launches
