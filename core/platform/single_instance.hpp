// One running launcher per user. The first start holds a lock in a private
// folder of the user's runtime folder and listens on a stream socket next
// to it; a later start finds the lock taken, hands its message to the
// first through the socket and is told to end.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

class InstanceServer {
public:
    virtual ~InstanceServer() = default;
    // Starts serving on a thread of its own: each message from a peer that
    // runs as this user reaches `on_message` on that thread; peers of any
    // other user are dropped unread. Call once.
    virtual void serve(std::function<void(std::string message)> on_message) = 0;
};

// Handed over: the message reached the running instance.
struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<InstanceServer>, HandedOver>;

// `folder` is made 0700 when missing; an existing one must be a folder of
// this user that nobody else may enter. Fails when the lock is taken but the
// running instance cannot be reached within a few seconds.
OsResult<InstanceClaim> claim_single_instance(const std::filesystem::path& folder, std::string_view message);

}  // namespace marlin::platform
