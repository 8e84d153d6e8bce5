// Parsed http and https URLs with the semantics of the WHATWG URL Standard
// (the rules browsers and Node apply), so that what the launcher checks is
// what any other standard parser would read from the same text.
//
// Only the special schemes "http" and "https" are accepted; every other
// scheme, and any text that is not valid UTF-8, is refused. Internationalised
// host names are converted with ICU's UTS #46 processing under the options
// the standard names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::net {

enum class HostKind { domain, ipv4, ipv6 };

class Url {
public:
    // Parses an absolute URL. Leading and trailing C0 controls and spaces are
    // trimmed, tabs and line breaks anywhere are removed, backslashes count
    // as slashes, dot segments are resolved and the standard's characters
    // are percent-encoded.
    static std::optional<Url> parse(std::string_view input);
    // Parses `input` as an absolute URL or as a reference relative to `base`.
    static std::optional<Url> parse(std::string_view input, const Url& base);

    // Resolves a reference (for example a Location header) against this URL.
    std::optional<Url> join(std::string_view reference) const { return parse(reference, *this); }

    // The serialised URL.
    const std::string& href() const noexcept { return href_; }
    // "http" or "https", lower case, without the colon.
    const std::string& scheme() const noexcept { return scheme_; }
    bool is_https() const noexcept { return scheme_ == "https"; }
    // Percent-encoded user name and password; empty when absent (the
    // standard does not tell an empty one from a missing one).
    const std::string& username() const noexcept { return username_; }
    const std::string& password() const noexcept { return password_; }
    bool has_credentials() const noexcept { return !username_.empty() || !password_.empty(); }
    // The serialised host: a lower-case ASCII domain, a dotted IPv4 address,
    // or a compressed IPv6 address in brackets. Never empty.
    const std::string& host() const noexcept { return host_; }
    HostKind host_kind() const noexcept { return host_kind_; }
    bool host_is_ip() const noexcept { return host_kind_ != HostKind::domain; }
    // The port written in the URL, unless it is the scheme's default port.
    std::optional<std::uint16_t> port() const noexcept { return port_; }
    // The port a connection uses: the explicit one or the scheme's default.
    std::uint16_t port_or_default() const noexcept;
    // The path, always starting with "/".
    const std::string& path() const noexcept { return path_; }
    // Query and fragment without their leading "?" or "#". An empty value
    // means a bare "?" or "#"; no value means none was written.
    const std::optional<std::string>& query() const noexcept { return query_; }
    const std::optional<std::string>& fragment() const noexcept { return fragment_; }

    // "localhost", an address in 127.0.0.0/8, or ::1.
    bool is_loopback() const noexcept;

    // Scheme, host and port (a default port counts as that port).
    bool same_origin(const Url& other) const noexcept;
    // The serialised origin: scheme, "://", host and any non-default port.
    std::string origin() const;

    friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

private:
    friend class UrlParser;
    Url() = default;
    void serialize();

    std::string href_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    HostKind host_kind_ = HostKind::domain;
    std::uint32_t ipv4_ = 0;
    bool ipv6_loopback_ = false;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace marlin::net
