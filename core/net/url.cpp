/*
 * Parses http and https URLs, absolute or relative to a base, into a normalised form, and answers
 * questions about the result, such as its origin. A state machine walks the trimmed bytes: a step
 * looks at the current byte, may buffer it and may change state, and it moves the pointer back
 * when the next state has to see the same byte. Path segments are kept as a list until the end;
 * only then are they joined and the full text built from the finished parts. Input that is refused
 * gives no value, never a partly filled URL.
 */
#include "core/net/url.hpp"

#include <cstddef>
#include <vector>

#include "core/net/url_host.hpp"

namespace marlin::net {
namespace {

// Lies outside 0 to 255, the range of real bytes, so the end of the input cannot be mistaken for
// one of them.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
int ascii_lower(int c) noexcept { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Percent-encode sets of the standard, as predicates over one byte. Bytes of
// 0x7F and above (DEL and every byte of a multi-byte UTF-8 sequence) are in
// every set, which is the same as encoding the code point's UTF-8 form.
bool in_c0_control_set(unsigned char c) noexcept { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) noexcept {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) noexcept {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// No scheme but http and https is accepted here, so the query state always uses this wider set.
bool in_special_query_set(unsigned char c) noexcept { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) noexcept { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(unsigned char c) noexcept {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

// Writes the byte as it is or as % and two hex digits: a space, 0x20, splits into 2 and 0 and
// becomes %20. The % sign itself is in none of the sets above, so escapes already in the input are
// kept and not encoded twice.
template <class Set>
void percent_encode_into(std::string& out, unsigned char c, Set in_set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (in_set(c)) {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    } else {
        out.push_back(static_cast<char>(c));
    }
}

bool iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool is_single_dot(std::string_view s) noexcept { return s == "." || iequals(s, "%2e"); }
// An encoded dot counts as a dot in either letter case, so %2E%2E climbs one level just as .. does
// and cannot stay behind in the normalised path.
bool is_double_dot(std::string_view s) noexcept {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

std::uint16_t default_port(std::string_view scheme) noexcept { return scheme == "https" ? 443 : 80; }

// Expects a path that begins with a slash, which is why the search starts at 1. "/a/b" gives a and
// b, "/a/" gives a and an empty segment, and "/" gives one empty segment, so joining with a slash
// before each restores the same path.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 1;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            segments.push_back(path.substr(start));
            return segments;
        }
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

}  // namespace

// The basic URL parser of the standard, restricted to special schemes and
// without state overrides. State names follow the standard's.
class UrlParser {
public:
    // The input is copied but the base is held by pointer, so it must live until run() has
    // returned. A null base means that the input has to be absolute.
    UrlParser(std::string_view input, const Url* base) : base_(base) {
        // Trim C0 controls and spaces at both ends, then drop every tab and
        // line break.
        std::size_t begin = 0;
        std::size_t end = input.size();
        while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
        while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
        for (std::size_t i = begin; i < end; ++i) {
            const char c = input[i];
            if (c != '\t' && c != '\n' && c != '\r') input_.push_back(c);
        }
    }

    // Good for one call per parser, since it builds up url_ and path_ as it goes and moves url_
    // out at the end.
    std::optional<Url> run() {
        // Checked before any state runs, because the states work on single bytes and would
        // percent-encode a broken sequence without noticing.
        if (!detail::is_valid_utf8(input_)) return std::nullopt;
        State state = State::scheme_start;
        std::string buffer;
        bool at_sign_seen = false;
        bool inside_brackets = false;
        bool password_token_seen = false;

        // As in the standard, the machine stops once the pointer rests on the
        // end of the input after a step; steps that move the pointer back
        // make the end be seen again by the next state.
        const auto end = static_cast<std::ptrdiff_t>(input_.size());
        for (p_ = 0;; ++p_) {
            const int c = at(p_);
            switch (state) {
                case State::scheme_start:
                    if (is_ascii_alpha(c)) {
                        buffer.push_back(static_cast<char>(ascii_lower(c)));
                        state = State::scheme;
                    } else {
                        state = State::no_scheme;
                        --p_;
                    }
                    break;

                case State::scheme:
                    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                        buffer.push_back(static_cast<char>(ascii_lower(c)));
                    } else if (c == ':') {
                        // Holds with a base too. Input such as "localhost:8080" ends here, because
                        // localhost reads as a scheme. Later states rely on this check when they
                        // treat a backslash as a slash.
                        if (buffer != "http" && buffer != "https") return std::nullopt;
                        url_.scheme_ = buffer;
                        buffer.clear();
                        // With a base of the same scheme, "https:page" is a relative reference;
                        // without one, page would be read as the host.
                        if (base_ != nullptr && base_->scheme_ == url_.scheme_) {
                            state = State::special_relative_or_authority;
                        } else {
                            state = State::special_authority_slashes;
                        }
                    } else {
                        buffer.clear();
                        state = State::no_scheme;
                        // The text was no scheme after all, as in "docs/a", where the slash ends
                        // the attempt. The loop's increment turns -1 into 0, so the whole input is
                        // read again as a relative reference.
                        p_ = -1;
                    }
                    break;

                case State::no_scheme:
                    if (base_ == nullptr) return std::nullopt;
                    state = State::relative;
                    --p_;
                    break;

                case State::special_relative_or_authority:
                    if (c == '/' && at(p_ + 1) == '/') {
                        state = State::special_authority_ignore_slashes;
                        ++p_;
                    } else {
                        state = State::relative;
                        --p_;
                    }
                    break;

                case State::relative:
                    url_.scheme_ = base_->scheme_;
                    if (c == '/' || c == '\\') {
                        state = State::relative_slash;
                    } else {
                        copy_authority_from_base();
                        path_ = split_path(base_->path_);
                        // An empty reference, or one with only a fragment, keeps the base's query;
                        // the other branches replace or drop it. The base's fragment is never
                        // taken over.
                        url_.query_ = base_->query_;
                        if (c == '?') {
                            url_.query_ = std::string();
                            state = State::query;
                        } else if (c == '#') {
                            url_.fragment_ = std::string();
                            state = State::fragment;
                        } else if (c != kEof) {
                            url_.query_.reset();
                            // Drops the base's last segment, so "c" against "/a/b" gives "/a/c".
                            shorten_path();
                            state = State::path;
                            --p_;
                        }
                    }
                    break;

                case State::relative_slash:
                    if (c == '/' || c == '\\') {
                        state = State::special_authority_ignore_slashes;
                    } else {
                        // path_ is left empty here, so "/x" replaces the base's whole path but
                        // keeps its host and port.
                        copy_authority_from_base();
                        state = State::path;
                        --p_;
                    }
                    break;

                case State::special_authority_slashes:
                    state = State::special_authority_ignore_slashes;
                    if (c == '/' && at(p_ + 1) == '/') {
                        ++p_;
                    } else {
                        // Missing slashes are tolerated: "https:host" and "https:/host" both go
                        // on, with this byte handed to the next state, which skips any number of
                        // slashes and backslashes.
                        --p_;
                    }
                    break;

                case State::special_authority_ignore_slashes:
                    if (c != '/' && c != '\\') {
                        state = State::authority;
                        --p_;
                    }
                    break;

                case State::authority:
                    if (c == '@') {
                        // An earlier @ was part of the user info, so it is put back in encoded
                        // form. In "a@b@host" the user name becomes a%40b and only the text after
                        // the last @ is the host.
                        if (at_sign_seen) buffer.insert(0, "%40");
                        at_sign_seen = true;
                        for (char b : buffer) {
                            // Only the first colon separates; later ones are encoded into the
                            // password, so "a:b:c@" gives user a and password b%3Ac.
                            if (b == ':' && !password_token_seen) {
                                password_token_seen = true;
                                continue;
                            }
                            percent_encode_into(password_token_seen ? url_.password_ : url_.username_,
                                                static_cast<unsigned char>(b), in_userinfo_set);
                        }
                        buffer.clear();
                    } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
                        if (at_sign_seen && buffer.empty()) return std::nullopt;
                        p_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                        buffer.clear();
                        state = State::host;
                    } else {
                        buffer.push_back(static_cast<char>(c));
                    }
                    break;

                case State::host:
                    // Colons inside brackets belong to an IPv6 address. In "[::1]:8080" only the
                    // one after the closing bracket starts the port.
                    if (c == ':' && !inside_brackets) {
                        if (buffer.empty() || !set_host(buffer)) return std::nullopt;
                        buffer.clear();
                        state = State::port;
                    } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
                        // Hands the delimiter back, since the path states need it to tell a path
                        // from a query or fragment.
                        --p_;
                        if (buffer.empty() || !set_host(buffer)) return std::nullopt;
                        buffer.clear();
                        state = State::path_start;
                    } else {
                        if (c == '[') inside_brackets = true;
                        if (c == ']') inside_brackets = false;
                        buffer.push_back(static_cast<char>(c));
                    }
                    break;

                case State::port:
                    if (is_ascii_digit(c)) {
                        // Leading zeros are allowed; cap the value so that a
                        // long run of digits cannot wrap around.
                        buffer.push_back(static_cast<char>(c));
                        // "0000443" shrinks to 00443 and reads as 443, while "123456" has no
                        // leading zero to lose, stays above five digits and is refused below.
                        if (buffer.size() > 5 && buffer.front() == '0') buffer.erase(0, 1);
                    } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
                        if (!buffer.empty()) {
                            if (buffer.size() > 5) return std::nullopt;
                            unsigned long port = 0;
                            for (char d : buffer) port = port * 10 + static_cast<unsigned long>(d - '0');
                            if (port > 65535) return std::nullopt;
                            if (port == default_port(url_.scheme_)) {
                                url_.port_.reset();
                            } else {
                                url_.port_ = static_cast<std::uint16_t>(port);
                            }
                            buffer.clear();
                        }
                        state = State::path_start;
                        --p_;
                    } else {
                        return std::nullopt;
                    }
                    break;

                case State::path_start:
                    state = State::path;
                    if (c != '/' && c != '\\') --p_;
                    break;

                case State::path:
                    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                        const bool slash = c == '/' || c == '\\';
                        if (is_double_dot(buffer)) {
                            shorten_path();
                            // When the path ends in a dot segment, an empty last segment keeps the
                            // trailing slash: "/a/b/.." gives "/a/", not "/a". If a slash follows,
                            // the next segment fills that place.
                            if (!slash) path_.emplace_back();
                        } else if (is_single_dot(buffer)) {
                            if (!slash) path_.emplace_back();
                        } else {
                            // Empty segments are kept, so "/a//b" is not collapsed.
                            path_.push_back(buffer);
                        }
                        buffer.clear();
                        if (c == '?') {
                            url_.query_ = std::string();
                            state = State::query;
                        } else if (c == '#') {
                            url_.fragment_ = std::string();
                            state = State::fragment;
                        }
                    } else {
                        percent_encode_into(buffer, static_cast<unsigned char>(c), in_path_set);
                    }
                    break;

                case State::query:
                    if (c == '#' || c == kEof) {
                        for (char b : buffer) {
                            // Each state that leads to query or fragment sets the matching
                            // optional first; a new transition must do so too, or this dereference
                            // is invalid.
                            percent_encode_into(*url_.query_, static_cast<unsigned char>(b), in_special_query_set);
                        }
                        buffer.clear();
                        if (c == '#') {
                            url_.fragment_ = std::string();
                            state = State::fragment;
                        }
                    } else {
                        buffer.push_back(static_cast<char>(c));
                    }
                    break;

                case State::fragment:
                    if (c != kEof) percent_encode_into(*url_.fragment_, static_cast<unsigned char>(c), in_fragment_set);
                    break;
            }
            if (p_ >= end) break;
        }
        if (url_.host_.empty()) return std::nullopt;
        url_.path_.clear();
        for (const std::string& segment : path_) {
            url_.path_.push_back('/');
            url_.path_ += segment;
        }
        if (url_.path_.empty()) url_.path_ = "/";
        // Has to come last, because it reads the other parts, the joined path included.
        url_.serialize();
        return std::move(url_);
    }

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        path_start,
        path,
        query,
        fragment,
    };

    // Any index is allowed, so states can look ahead with p_ + 1 at the end of the input. The cast
    // keeps bytes from 0x80 up positive where char is signed.
    int at(std::ptrdiff_t i) const noexcept {
        return (i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())) ? static_cast<unsigned char>(input_[i])
                                                                          : kEof;
    }

    // Takes the parsed host facts along with the text, so is_loopback() answers for the new URL as
    // it does for the base. Path, query and fragment are left to the calling state.
    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.host_kind_ = base_->host_kind_;
        url_.ipv4_ = base_->ipv4_;
        url_.ipv6_loopback_ = base_->ipv6_loopback_;
        url_.port_ = base_->port_;
    }

    // Stores the text and the facts about it together; when the host does not parse, url_ stays
    // untouched.
    bool set_host(std::string_view text) {
        auto host = detail::parse_host(text);
        if (!host) return false;
        url_.host_ = std::move(host->text);
        url_.host_kind_ = host->kind;
        url_.ipv4_ = host->ipv4;
        url_.ipv6_loopback_ = host->ipv6_loopback;
        return true;
    }

    // Does nothing at the root, so "/../../a" ends as "/a".
    void shorten_path() {
        if (!path_.empty()) path_.pop_back();
    }

    std::string input_;
    const Url* base_;
    // Signed, because a step may leave it at -1 for the loop's increment to bring to 0.
    std::ptrdiff_t p_ = 0;
    Url url_;
    // Segments without their slashes, already percent-encoded.
    std::vector<std::string> path_;
};

std::optional<Url> Url::parse(std::string_view input) { return UrlParser(input, nullptr).run(); }

std::optional<Url> Url::parse(std::string_view input, const Url& base) { return UrlParser(input, &base).run(); }

void Url::serialize() {
    href_ = scheme_;
    href_ += "://";
    if (has_credentials()) {
        href_ += username_;
        if (!password_.empty()) {
            href_.push_back(':');
            href_ += password_;
        }
        href_.push_back('@');
    }
    href_ += host_;
    if (port_) {
        href_.push_back(':');
        href_ += std::to_string(*port_);
    }
    href_ += path_;
    if (query_) {
        href_.push_back('?');
        href_ += *query_;
    }
    if (fragment_) {
        href_.push_back('#');
        href_ += *fragment_;
    }
}

std::uint16_t Url::port_or_default() const noexcept { return port_ ? *port_ : default_port(scheme_); }

bool Url::is_loopback() const noexcept {
    switch (host_kind_) {
        case HostKind::domain: return host_ == "localhost";
        case HostKind::ipv4: return (ipv4_ >> 24) == 127;
        case HostKind::ipv6: return ipv6_loopback_;
    }
    return false;
}

// Credentials, path, query and fragment play no part, so two URLs that differ only in those share
// an origin.
bool Url::same_origin(const Url& other) const noexcept {
    return scheme_ == other.scheme_ && host_ == other.host_ && port_or_default() == other.port_or_default();
}

// Leaves out the credentials, unlike the full text; a default port is absent because parsing has
// already dropped it.
std::string Url::origin() const {
    std::string out = scheme_;
    out += "://";
    out += host_;
    if (port_) {
        out.push_back(':');
        out += std::to_string(*port_);
    }
    return out;
}

}  // namespace marlin::net
