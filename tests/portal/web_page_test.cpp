/*
 * Checks how a WebPage is read from a command's JSON argument, and which name and site path each
 * page has. Reading takes only a JSON string that equals a name exactly, and each name reads back
 * as the page it came from.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/portal/web_page.hpp"

namespace marlin::portal {
namespace {

TEST(WebPage, ReadFromTheCommandArgument) {
    struct Case {
        const char* json;  // null: no argument at all
        std::optional<WebPage::Value> expected;
    };
    const Case cases[] = {
        {R"("recover")", WebPage::recover},
        {R"("register")", WebPage::register_},
        {R"("website")", WebPage::website},
        {R"("panel")", WebPage::panel},
        {R"("discord")", WebPage::discord},
        {R"("Panel")", std::nullopt},
        {R"("PANEL")", std::nullopt},
        {R"("Discord")", std::nullopt},
        {R"(" panel")", std::nullopt},
        {R"("panel ")", std::nullopt},
        {R"("panel\u0000")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("register_")", std::nullopt},
        {R"("web")", std::nullopt},
        {R"("/panel")", std::nullopt},
        {"null", std::nullopt},
        {"3", std::nullopt},
        {"true", std::nullopt},
        {R"(["panel"])", std::nullopt},
        {R"({"panel":null})", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json == nullptr ? "missing" : c.json);
        // Declared outside the if block so that the parsed value is still alive when its address
        // is passed on below.
        std::optional<json::Value> value;
        if (c.json != nullptr) {
            auto parsed = json::parse_value(c.json);
            ASSERT_TRUE(parsed);
            value.emplace(std::move(*parsed));
        }
        // A missing argument is a null pointer, while the JSON text null is a real value with an
        // address. Both must be refused.
        const auto page = WebPage::from_command_arg(value ? &*value : nullptr);
        if (c.expected) {
            ASSERT_TRUE(page) << page.error().text();
            EXPECT_EQ(*page, *c.expected);
        } else {
            EXPECT_FALSE(page) << page->name();
        }
    }
}

TEST(WebPage, NamesAndPaths) {
    struct Case {
        WebPage page;
        const char* name;
        // Empty for discord, the page that open_web_page answers with LINK_UNAVAILABLE.
        std::optional<std::string_view> path;
    };
    const Case cases[] = {
        {WebPage::recover, "recover", "/recuperar"}, {WebPage::register_, "register", "/registro"},
        {WebPage::website, "website", "/"},          {WebPage::panel, "panel", "/panel"},
        {WebPage::discord, "discord", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.page.name(), c.name);
        EXPECT_EQ(c.page.page_path(), c.path);
        // Reads the name back, so a page whose name is changed in one direction only fails here.
        const auto again = WebPage::field_from_str(c.name);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, c.page);
    }
}

}  // namespace
}  // namespace marlin::portal
