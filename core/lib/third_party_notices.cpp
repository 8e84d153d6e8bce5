#include "core/lib/third_party_notices.hpp"

#include "core/json/writer.hpp"

// The text is several megabytes: taken into the program as it is rather
// than through a generated source.
#ifndef MARLIN_NOTICES_FILE
#error "MARLIN_NOTICES_FILE names the generated notices text"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    "marlin_notices_begin:\n"
    ".incbin \"" MARLIN_NOTICES_FILE
    "\"\n"
    "marlin_notices_end:\n"
    ".byte 0\n"
    ".previous\n");

namespace {
extern "C" const char kNoticesBegin[] asm("marlin_notices_begin");
extern "C" const char kNoticesEnd[] asm("marlin_notices_end");
}  // namespace

namespace marlin::lib {

std::string_view third_party_notices() {
    return {kNoticesBegin, static_cast<std::size_t>(kNoticesEnd - kNoticesBegin)};
}

const std::string& third_party_notices_json() {
    static const std::string kEncoded = [] {
        std::string out;
        json::Writer(out).string(third_party_notices());
        return out;
    }();
    return kEncoded;
}

}  // namespace marlin::lib
