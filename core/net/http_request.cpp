/*
 * Names the HTTP methods and fills in a request: the setters format a value and store it in the
 * request's shared header list, and the JSON setter also replaces the body.
 */
#include "core/net/http_request.hpp"

#include <string>

namespace marlin::net {

std::string_view to_string(Method method) noexcept {
    switch (method) {
        case Method::get: return "GET";
        case Method::head: return "HEAD";
        case Method::post: return "POST";
        case Method::put: return "PUT";
        case Method::patch: return "PATCH";
        case Method::delete_: return "DELETE";
    }
    return "GET";
}

void Request::set_bearer(std::string_view token) {
    SecretString value = "Bearer ";
    value.append(token);
    headers.set("Authorization", value);
    // The wipe comes after the set, which still has to read the value; it clears the token from
    // this local string.
    wipe_text(value);
}

void Request::set_json_body(SecretString json) {
    body = std::move(json);
    headers.set("Content-Type", "application/json");
}

void Request::set_range_from(std::uint64_t first) { headers.set("Range", "bytes=" + std::to_string(first) + "-"); }

void Request::set_range(std::uint64_t first, std::uint64_t last) {
    // Both ends count in HTTP, so first 0 and last 99 ask for 100 bytes.
    headers.set("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
}

}  // namespace marlin::net
