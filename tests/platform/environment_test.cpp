#include "core/platform/environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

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

TEST(Environment, HostNameIsTheKernelsName) {
    const auto name = host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(name->find('\0'), std::string::npos);
}

}  // namespace
}  // namespace marlin::platform
