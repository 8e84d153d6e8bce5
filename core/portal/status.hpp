// The server status with its news, as the "get_status" command hands it to
// the web UI.
#pragma once

#include <cstddef>
#include <vector>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/models/portal_records.hpp"

namespace marlin::portal {

// At most this many news items reach the UI.
inline constexpr std::size_t kMaxNews = 5;

// Removes every item whose slug fails is_valid_slug; the others keep their
// order.
void retain_valid_news(std::vector<models::News>& news);

// GET "status" without a bearer (failures as the client maps them), then
// the news cut to the first kMaxNews items and only then filtered: an item
// dropped for its slug is not replaced by a later one. A blocking call.
Result<models::Status> get_status(const api::ApiClient& client);

}  // namespace marlin::portal
