#include "core/platform/environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace marlin::platform {
namespace {

TEST(Environment, ReadsSetEmptyAndMissingVariables) {
    ::setenv("MARLIN_ENV_TEST_SET", "Equipo de prueba", 1);
    ::setenv("MARLIN_ENV_TEST_EMPTY", "", 1);
    ::unsetenv("MARLIN_ENV_TEST_MISSING");
    const EnvLookup env = process_env();
    EXPECT_EQ(env("MARLIN_ENV_TEST_SET"), "Equipo de prueba");
    EXPECT_EQ(env("MARLIN_ENV_TEST_EMPTY"), "");
    EXPECT_EQ(env("MARLIN_ENV_TEST_MISSING"), std::nullopt);
    EXPECT_EQ(env_var(std::string_view("MARLIN_ENV_TEST_SET\0X", 21)), std::nullopt);
}

// What the launcher sets for the processes it starts never overrides a
// choice the user made, and a name that would set another variable is refused.
TEST(Environment, SetsAVariableUnlessTheUserChoseIt) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        bool set;
        std::optional<std::string> after;
    };
    for (const Case& c : {Case{"MARLIN_ENV_TEST_DEFAULT", std::nullopt, true, "chosen here"},
                          Case{"MARLIN_ENV_TEST_DEFAULT", "", true, "chosen here"},
                          Case{"MARLIN_ENV_TEST_DEFAULT", "the user's", false, "the user's"},
                          Case{"MARLIN_ENV_TEST_DEFAULT=X", std::nullopt, false, std::nullopt}}) {
        const std::string plain = std::string(c.name).substr(0, std::string(c.name).find('='));
        if (c.before) ::setenv(plain.c_str(), c.before->c_str(), 1);
        else ::unsetenv(plain.c_str());
        EXPECT_EQ(set_unless_chosen(c.name, "chosen here"), c.set) << c.name << " before: " << c.before.value_or("unset");
        EXPECT_EQ(env_var(plain), c.after) << c.name << " before: " << c.before.value_or("unset");
        ::unsetenv(plain.c_str());
    }
}

TEST(Environment, HostNameIsTheKernelsName) {
    const auto name = host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(name->find('\0'), std::string::npos);
}

}  // namespace
}  // namespace marlin::platform
