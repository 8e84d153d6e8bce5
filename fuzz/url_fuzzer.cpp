// The URL parser, over any text: the first line is parsed alone and, when
// it is a URL, serves as the base the rest is resolved against (as a
// redirect's Location is); the whole input is parsed alone too. Whatever
// parses serialises to an address that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/net/url.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using marlin::net::Url;

void check_stable(const Url& url) {
    const auto again = Url::parse(url.href());
    if (!again || again->href() != url.href()) std::abort();
    if (url.host().empty() || url.path().empty() || url.path().front() != '/') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    marlin::fuzz::Input input(data, size);
    const auto base = Url::parse(input.line());
    if (base) {
        check_stable(*base);
        if (const auto joined = base->join(input.rest())) check_stable(*joined);
    }
    if (const auto alone = Url::parse(input.whole())) check_stable(*alone);
    return 0;
}
