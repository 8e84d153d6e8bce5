/*
 * One table ties each enumerator to its command name and site path, and every lookup here scans
 * it. Text from a command passes from_command_arg, which checks presence and type, then
 * field_from_str, which matches names; name() and page_path() go the other way, from value to row.
 */
#include "core/portal/web_page.hpp"

#include <array>

namespace marlin::portal {

namespace {

struct Row {
    WebPage::Value value;
    std::string_view name;
    std::optional<std::string_view> path;
};

constexpr std::array<Row, 5> kPages{{
    {WebPage::recover, "recover", "/recuperar"},
    {WebPage::register_, "register", "/registro"},
    {WebPage::website, "website", "/"},
    {WebPage::panel, "panel", "/panel"},
    {WebPage::discord, "discord", std::nullopt},
}};

const Row& row_of(WebPage::Value value) noexcept {
    for (const Row& row : kPages) {
        if (row.value == value) return row;
    }
    // Reached only by a value without a row, which then reads as the last row, "discord", with no
    // path.
    return kPages.back();
}

}  // namespace

std::string_view WebPage::name() const noexcept { return row_of(value_).name; }

std::optional<std::string_view> WebPage::page_path() const noexcept { return row_of(value_).path; }

json::Expected<WebPage> WebPage::field_from_str(std::string_view name) {
    for (const Row& row : kPages) {
        if (row.name == name) return WebPage(row.value);
    }
    return json::fail("invalid value", "variant identifier");
}

json::Expected<WebPage> WebPage::from_command_arg(const json::Value* argument) {
    if (argument == nullptr) return json::fail("missing field", "variant identifier");
    const SecretString* text = argument->get_string();
    if (text == nullptr) return json::fail("invalid type", "variant identifier");
    return field_from_str(std::string_view(text->data(), text->size()));
}

}  // namespace marlin::portal
