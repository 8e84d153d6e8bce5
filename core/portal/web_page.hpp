// WebPage: the site page that the "open_web" command opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/json.hpp"

namespace marlin::portal {

class WebPage {
public:
    // In this order. `register` is a keyword, hence the trailing "_"; its
    // name stays "register".
    enum Value : std::uint8_t { recover = 0, register_ = 1, website = 2, panel = 3, discord = 4 };

    constexpr WebPage(Value v) noexcept : value_(v) {}
    constexpr operator Value() const noexcept { return value_; }

    // "recover", "register", "website", "panel" or "discord".
    std::string_view name() const noexcept;
    // The page's path on the site: "/recuperar", "/registro", "/", "/panel";
    // none for `discord`, which has no page yet.
    std::optional<std::string_view> page_path() const noexcept;

    // The variant of exactly that name (case-sensitive, nothing trimmed);
    // anything else fails with "invalid value".
    static json::Expected<WebPage> field_from_str(std::string_view name);
    // The "page" argument of a command: a JSON string naming a variant as
    // field_from_str reads it. Any other value, and a missing argument
    // (`argument` null), is refused.
    static json::Expected<WebPage> from_command_arg(const json::Value* argument);

private:
    Value value_;
};

}  // namespace marlin::portal
