// A signed-in player's part in the update channel's requests, for programs
// that sign in themselves instead of through a session: a bearer GET below
// the API's base.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/api/api_client.hpp"
#include "core/net/http_request.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::test_support {

class BearerSource final : public updater::AuthorisedSource {
public:
    BearerSource(api::ApiClient api, std::string token) : api_(std::move(api)), token_(std::move(token)) {}
    Result<net::Request> authorised_get(std::string_view path, const runtime::CancelToken&) override {
        net::Request request;
        request.url = api_.url_for(path);
        request.set_bearer(token_);
        request.headers.set("Accept-Encoding", "identity");
        return request;
    }

private:
    api::ApiClient api_;
    std::string token_;
};

}  // namespace marlin::test_support
