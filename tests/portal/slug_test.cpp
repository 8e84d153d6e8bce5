/*
 * Holds is_valid_slug to a table of texts: 1 to 100 lowercase ASCII letters and digits, with
 * single hyphens allowed only between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/portal/slug.hpp"

namespace marlin::portal {
namespace {

TEST(Slug, Rule) {
    struct Case {
        std::string slug;
        bool valid;
    };
    // 49 + 1 + 50 makes 100 characters, the longest slug accepted. The row that appends one more
    // "a" has 101 and fails on length alone.
    const std::string hundred = std::string(49, 'a') + "-" + std::string(50, '9');
    ASSERT_EQ(hundred.size(), 100u);
    const Case cases[] = {
        {"a", true},
        {"7", true},
        {"abc", true},
        {"torneo-2024-final", true},
        {"a1-b2-c3", true},
        {hundred, true},
        {std::string(100, 'z'), true},
        {"", false},
        {std::string(101, 'z'), false},
        {hundred + "a", false},
        {"A", false},
        {"noticia-Nueva", false},
        {"a_b", false},
        {"-a", false},
        {"a-", false},
        {"-", false},
        {"a--b", false},
        {"a b", false},
        {"a.b", false},
        {"a/b", false},
        {"../etc", false},
        {"a%2fb", false},
        {"a?b", false},
        {"a#b", false},
        {"ni\xc3\xb1o", false},  // "niño"
        {std::string("a\0b", 3), false},
        {"a\n", false},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control characters, so the rows with a zero byte or a newline stay
        // readable.
        SCOPED_TRACE(testing::PrintToString(c.slug));
        EXPECT_EQ(is_valid_slug(c.slug), c.valid);
    }
}

}  // namespace
}  // namespace marlin::portal
