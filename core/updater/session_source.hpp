// The account session as the updater's source of authorised requests.
#pragma once

#include <string_view>

#include "core/session/session_manager.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::updater {

class SessionSource final : public AuthorisedSource {
public:
    explicit SessionSource(session::SessionManager& session) : session_(session) {}
    Result<net::Request> authorised_get(std::string_view path, const runtime::CancelToken& cancel) override {
        return session_.authorised_get(path, cancel);
    }

private:
    session::SessionManager& session_;
};

}  // namespace marlin::updater
