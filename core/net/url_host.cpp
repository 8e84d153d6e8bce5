/*
 * Turns the host part of a URL into its one serialised form, or refuses it. Text in brackets goes
 * through the IPv6 parser and serialiser. Other text is percent-decoded, converted to lower-case
 * ASCII, checked for forbidden characters and only then tested for being an IPv4 address, so each
 * step judges what the earlier ones produced. A refusal travels up as an empty optional, with no
 * reason attached. The only lasting state is one ICU converter, created on first use and shared by
 * later calls.
 */
#include "core/net/url_host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <vector>

#include "core/text/percent.hpp"

namespace marlin::net::detail {
namespace {

using text::hex_digit_value;
using text::percent_decode;

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The prefix counts in either case because callers test labels before lower-casing them.
bool starts_with_ace_prefix(std::string_view label) noexcept {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

// --- IPv4 -----------------------------------------------------------------

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal
// ("0x" prefix). Values that cannot fit an address saturate, since any value
// of 2^32 or more makes the address fail anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix is removed before the digits are read, so a bare "0x" leaves nothing to read and
    // counts as 0.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int d = hex_digit_value(c);
        // The digit is checked even once the value has saturated, so a bad character late in a
        // long number still refuses it. In octal, "08" fails here because 8 is not below the
        // radix.
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        // Growth stops at 2^40, so the value stays below 2^44 and cannot wrap round to a small
        // number that would look like a valid part.
        if (value < (std::uint64_t{1} << 40)) value = value * radix + static_cast<unsigned>(d);
    }
    return value;
}

// The result has at least one part, which lets callers use back() without a check: "" gives one
// empty part and "a..b" gives "a", "" and "b". The parts are views into `s` and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a host must be an IPv4 address, looking only at the last label after dropping
// one trailing dot. When this says yes and parse_ipv4 then fails, parse_host refuses the host and
// does not fall back to a domain.
bool ends_in_a_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        // Plain digits count even where parse_ipv4_number would refuse them: "09" is not valid
        // octal, yet the host must still be treated as a failed address, not as a domain.
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last part fills all the bytes the earlier parts leave over. For "127.1" there are two
    // numbers, so the limit is 2^24 and the address is 1 + (127 << 24), which is 127.0.0.1. With
    // four parts the limit is 256, with one it is 2^32.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

// --- IPv6 -----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end gives -1, which no byte can equal because bytes are widened as
    // unsigned. The parser can therefore look ahead without bounds checks.
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };

    // A leading colon is valid only as part of "::". `compress` holds the index just after the
    // compressed gap, and the gap itself takes up one piece.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave the lengths of the two gaps undecided.
            if (compress) return std::nullopt;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        // A dot means the digits just read as hexadecimal belong to an embedded IPv4 address, so
        // the position goes back to read them again as decimal.
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            // The embedded address fills two pieces, so it can start at piece 6 at the latest.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
                while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end is refused, while "1::" passes because another colon
            // follows the first.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces written after "::" to the end, last one first, leaving zeros in the
        // gap. For "::1", `compress` is 1 and `piece` is 2, so one swap exchanges address[1] with
        // address[7].
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a lone zero from being compressed, and the strict comparison below lets
    // the first of two equally long runs win.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // After an earlier piece its own separator is already written, so one more colon
            // completes the "::", as in "1::1". At the start both colons are needed.
            out += (i == 0) ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        const unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (v >> shift) & 0xF;
            // Leading zeros are dropped, but the last digit is always written so that a zero piece
            // appears as "0".
            if (d != 0 || started || shift == 0) {
                out.push_back(kDigits[d]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// --- domains --------------------------------------------------------------

bool is_forbidden_domain_code_point(unsigned char c) noexcept {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

struct IdnaCloser {
    void operator()(UIDNA* p) const noexcept { uidna_close(p); }
};

// Creation is tried once. If it fails, the null result stays for the life of the process: names
// that need IDNA are refused, while plain ASCII names still work.
const UIDNA* uts46() {
    // An ICU IDNA instance is immutable and may be used from many threads.
    static const std::unique_ptr<UIDNA, IdnaCloser> kInstance = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Nontransitional processing keeps "ß" as a letter of its own instead of turning it into
        // "ss", so the two spellings remain different hosts.
        UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        if (U_FAILURE(status)) p = nullptr;
        return std::unique_ptr<UIDNA, IdnaCloser>(p);
    }();
    return kInstance.get();
}

// UTS #46 ToASCII with CheckHyphens and VerifyDnsLength off, as the URL
// Standard asks; ICU always reports those checks, so they are masked here.
std::optional<std::string> idna_to_ascii(const std::string& domain) {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return std::nullopt;
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int round = 0; round < 2; ++round) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                 static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the length it needs, so the second round gets a buffer of
            // that size plus a terminator.
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        // Problems with the name itself arrive in info.errors while `status` still reports
        // success, so both must be checked.
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::nullopt;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    bool ace = false;
    if (ascii) {
        // An ASCII name with an "xn--" label still goes through ICU, which checks that the encoded
        // label is valid.
        for (std::string_view label : split_dots(domain)) ace = ace || starts_with_ace_prefix(label);
    }
    std::string result;
    if (ascii && !ace) {
        result = domain;
        for (char& c : result) c = ascii_lower(c);
    } else {
        // Percent-decoding can yield any bytes, such as a lone 0xFF from "%FF", so the text is
        // checked before ICU sees it.
        if (!is_valid_utf8(domain)) return std::nullopt;
        auto converted = idna_to_ascii(domain);
        if (!converted) return std::nullopt;
        result = std::move(*converted);
    }
    // Besides an empty input, this catches names that IDNA mapping reduces to nothing, such as a
    // lone soft hyphen.
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            // Lead bytes 0xC0 and 0xC1 could only start overlong forms of ASCII, so the two-byte
            // range begins at 0xC2.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, surrogates and values above U+10FFFF, which the lead byte alone
        // does not rule out: F4 90 80 80 has a valid lead byte but decodes to 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::optional<ParsedHost> parse_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        ParsedHost host;
        host.kind = HostKind::ipv6;
        host.text = serialize_ipv6(*address);
        // Compared on the parsed pieces, so "[::1]" and "[0:0:0:0:0:0:0:1]" give the same answer.
        host.ipv6_loopback = *address == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
        return host;
    }
    const std::string domain = percent_decode(input);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    // The check must follow decoding and conversion, since these can produce delimiters: "a%2Fb"
    // becomes "a/b" and is refused here.
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    ParsedHost host;
    if (ends_in_a_number(*ascii)) {
        const auto address = parse_ipv4(*ascii);
        if (!address) return std::nullopt;
        host.kind = HostKind::ipv4;
        host.ipv4 = *address;
        host.text = serialize_ipv4(*address);
        return host;
    }
    host.text = std::move(*ascii);
    return host;
}

}  // namespace marlin::net::detail
