// Host parsing for special URLs (domain, IPv4 and IPv6 forms); used by the
// URL parser only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/url.hpp"

namespace marlin::net::detail {

struct ParsedHost {
    std::string text;  // serialised form
    HostKind kind = HostKind::domain;
    std::uint32_t ipv4 = 0;
    bool ipv6_loopback = false;
};

bool is_valid_utf8(std::string_view text) noexcept;

// `input` is the host as written (percent escapes not yet decoded, IPv6
// addresses still in brackets).
std::optional<ParsedHost> parse_host(std::string_view input);

}  // namespace marlin::net::detail
