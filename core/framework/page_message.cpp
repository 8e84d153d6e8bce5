/*
 * Turns a message's text into a checked call. The size is tested before the parser sees the text,
 * then the shape, and the first failed check returns its reason.
 */
#include "core/framework/page_message.hpp"

#include "core/json/json.hpp"

namespace marlin::framework {

namespace {

std::unexpected<std::string> malformed(std::string_view why) {
    return std::unexpected("malformed invocation: " + std::string(why));
}

// Arguments nest no deeper than any command needs, with room to spare.
constexpr std::size_t kMaxDepth = 64;

}  // namespace

std::expected<PageCall, std::string> read_page_message(std::string_view text) {
    // A text of exactly 1048576 bytes still passes.
    if (text.size() > kMaxPageMessageBytes) return malformed("too large");
    auto value = json::parse_value(text, json::ReadOptions{kMaxDepth});
    if (!value) return malformed("not JSON");
    if (!value->is_object()) return malformed("not an object");
    const json::Value* cmd = value->find("cmd");
    if (cmd == nullptr || !cmd->is_string()) return malformed("\"cmd\" is not a text");
    PageCall call;
    call.command = std::string(std::string_view(*cmd->get_string()));
    // Not const, unlike `cmd`: the arguments are moved out of the parsed value, which is dropped
    // on return.
    json::Value* args = value->find("args");
    if (args == nullptr || args->is_null()) {
        // Whoever handles the call can count on an object, even when the page sent no arguments.
        call.args = json::Value::object();
    } else if (args->is_object()) {
        call.args = std::move(*args);
    } else {
        return malformed("\"args\" is not an object");
    }
    return call;
}

}  // namespace marlin::framework
