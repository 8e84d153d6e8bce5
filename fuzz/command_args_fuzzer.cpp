// The command arguments as a command body reads them, over any bridge
// message: every reader on every argument the message names (and on the
// commands' own argument names). A reader gives a value exactly when it
// left the call unanswered; otherwise the call was refused once, with a
// text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/framework/invocation.hpp"
#include "core/framework/page_message.hpp"
#include "core/lib/command_call.hpp"
#include "core/lib/shell.hpp"
#include "core/runtime/executor.hpp"

namespace {

using namespace marlin;

// Holds what is posted until the harness runs it, never on the poster's stack.
class HeldExecutor final : public runtime::Executor {
public:
    void post(std::function<void()> work) override { held_.push_back(std::move(work)); }
    void run_all() {
        auto work = std::move(held_);
        held_.clear();
        for (auto& w : work) w();
    }

private:
    std::vector<std::function<void()>> held_;
};

constexpr std::array<std::string_view, 10> kKnownKeys{"full",          "assess",   "paused", "close",   "low",
                                                      "gameAccountId", "language", "page",   "enabled", "id"};

enum class Reader { text, optional_text, boolean, optional_boolean, language, web_page };
constexpr std::array kReaders{Reader::text,     Reader::optional_text, Reader::boolean, Reader::optional_boolean,
                              Reader::language, Reader::web_page};

bool read(lib::CommandCall& call, Reader reader, std::string_view key) {
    switch (reader) {
        case Reader::text: return call.text(key).has_value();
        case Reader::optional_text: return call.optional_text(key).has_value();
        case Reader::boolean: return call.boolean(key).has_value();
        case Reader::optional_boolean: return call.optional_boolean(key).has_value();
        case Reader::language: return call.language(key).has_value();
        case Reader::web_page: return call.web_page(key).has_value();
    }
    return false;
}

void read_one(const framework::PageCall& message, Reader reader, std::string_view key) {
    static lib::Shell shell;
    static const auto kExecutor = std::make_shared<HeldExecutor>();
    std::vector<framework::Answer> answers;
    {
        framework::Invocation invocation{
            message.command, message.args.clone(),
            framework::Responder(
                message.command, [&answers](framework::Answer a) { answers.push_back(std::move(a)); }, kExecutor)};
        lib::CommandCall call(shell, std::move(invocation));
        const bool given = read(call, reader, key);
        kExecutor->run_all();
        if (given == !answers.empty()) std::abort();
        if (!given && (answers.front().kind != framework::Answer::Kind::refused || answers.front().body.empty())) {
            std::abort();
        }
    }
    // The call, left unanswered, answers once as it goes.
    kExecutor->run_all();
    if (answers.size() != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = framework::read_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message) return 0;
    std::vector<std::string> keys(kKnownKeys.begin(), kKnownKeys.end());
    // Every key costs a copy of the arguments per reader: the first few tell as much.
    for (const auto& member : *message->args.get_object()) {
        if (keys.size() == kKnownKeys.size() + 16) break;
        keys.emplace_back(member.key.data(), member.key.size());
    }
    for (const std::string& key : keys) {
        for (const Reader reader : kReaders) read_one(*message, reader, key);
    }
    return 0;
}
