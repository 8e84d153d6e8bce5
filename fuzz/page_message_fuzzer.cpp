// The page's bridge messages, over any text: what is read is a command
// name and an object of arguments, whatever the page sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/framework/page_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto call = marlin::framework::read_page_message(text);
    if (call && !call->args.is_object()) std::abort();
    if (!call && !call.error().starts_with("malformed invocation: ")) std::abort();
    return 0;
}
