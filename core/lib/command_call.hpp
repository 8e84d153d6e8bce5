// One command as its body sees it: its services and arguments, read
// strictly and in the body's order, and its answer. The first service that
// is missing or argument that is refused answers the call with the
// framework's refusal; the reader then gives nothing and the body stops.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/framework/command_bridge.hpp"
#include "core/framework/invocation.hpp"
#include "core/json/json.hpp"
#include "core/lib/shell.hpp"
#include "core/models/error_record.hpp"
#include "core/models/language.hpp"
#include "core/portal/web_page.hpp"

namespace marlin::lib {

class CommandCall {
public:
    CommandCall(Shell& shell, framework::Invocation invocation) : shell_(shell), invocation_(std::move(invocation)) {}

    Shell& shell() noexcept { return shell_; }
    const std::string& command() const noexcept { return invocation_.command; }

    template <class T>
    std::shared_ptr<T> service(std::string_view parameter) {
        auto found = shell_.services.get<T>();
        if (!found) refuse(framework::missing_service_text(command(), parameter));
        return found;
    }

    // The services a body uses, each named by its parameter, looked up in
    // that order: the first one missing refuses the call, and none is
    // given. A service stays registered until the process ends, so the
    // references stay good.
    //   auto found = call.services<game::GameManager, updater::Updater>({"game", "updater"});
    //   if (!found) return;
    //   auto& [game, updater] = *found;
    template <class... T>
    std::optional<std::tuple<T&...>> services(const std::array<std::string_view, sizeof...(T)>& parameters) {
        std::tuple<std::shared_ptr<T>...> found;
        std::size_t next = 0;
        const bool all = std::apply(
            [&](auto&... slot) {
                return ((slot = service<typename std::remove_reference_t<decltype(slot)>::element_type>(
                             parameters[next++])) &&
                        ...);
            },
            found);
        if (!all) return std::nullopt;
        return std::apply([](auto&... slot) { return std::tuple<T&...>(*slot...); }, found);
    }

    // Required text: a JSON string only.
    std::optional<std::string> text(std::string_view key);
    // Optional text: absent when missing or null.
    std::optional<std::optional<std::string>> optional_text(std::string_view key);
    // Required boolean: true or false only.
    std::optional<bool> boolean(std::string_view key);
    std::optional<std::optional<bool>> optional_boolean(std::string_view key);
    std::optional<models::Language> language(std::string_view key);
    std::optional<portal::WebPage> web_page(std::string_view key);

    // The answers; each settles the call once.
    void resolve_json(std::string json) { invocation_.responder.resolve(std::move(json)); }
    template <class T>
    void resolve(const T& value) {
        if constexpr (requires { value.to_json_bytes(); }) {
            resolve_json(value.to_json_bytes());
        } else {
            resolve_json(json::to_bytes(value));
        }
    }
    void resolve_null() { resolve_json("null"); }
    void reject(const ErrorRecord& error) { invocation_.responder.reject(error); }
    void refuse(std::string text) { invocation_.responder.refuse(std::move(text)); }
    // A body's outcome: the value as JSON, or its error record.
    template <class T>
    void answer(const Result<T>& result) {
        if (!result) return reject(result.error());
        if constexpr (std::is_void_v<T>) {
            resolve_null();
        } else {
            resolve(*result);
        }
    }

private:
    template <class T>
    std::optional<T> enumeration(std::string_view key);
    void refuse_argument(std::string_view key, std::string_view why);

    Shell& shell_;
    framework::Invocation invocation_;
};

}  // namespace marlin::lib
