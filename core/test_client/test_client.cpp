/*
 * Loads this edition's configuration through GameManager::load with the layout fixed to system, so
 * a caller chooses only the path, process table and clock.
 */
#include "core/test_client/test_client.hpp"

namespace marlin::test_client {

Result<game::GameManager> TestClient::load_config(const std::filesystem::path& path,
                                                  const platform::ProcessTable& processes,
                                                  const runtime::MonotonicClock& clock) {
    return game::GameManager::load(path, game::GameManager::Layout::system, processes, clock);
}

}  // namespace marlin::test_client
