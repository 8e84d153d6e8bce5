/*
 * Checks how the process reads its own environment, adds to it, and passes it on to the programs
 * it starts. The variables are real and belong to the whole process, so the tests that change them
 * first set or clear what they rely on. The engine test follows one variable from
 * set_unless_chosen through environment_for_programs to a shell child, where it must be gone
 * although it still reads back here.
 */
#include "core/platform/environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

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
    // The 21 characters are the 19 of the set variable's name, a NUL and an X. Cut at the NUL like
    // a C string, the name would find the variable set above; nullopt shows that it does not.
    EXPECT_EQ(env_var(std::string_view("MARLIN_ENV_TEST_SET\0X", 21)), std::nullopt);
}

// What the launcher sets for the processes it starts never overrides a
// choice the user made, and a name that would set another variable is refused.
TEST(Environment, SetsAVariableUnlessTheUserChoseIt) {
    struct Case {
        const char* name;
        // nullopt means unset before the call, unlike an empty value. The first two cases show
        // that both count as no choice made.
        std::optional<std::string> before;
        bool set;
        std::optional<std::string> after;
    };
    for (const Case& c : {Case{"MARLIN_ENV_TEST_DEFAULT", std::nullopt, true, "chosen here"},
                          Case{"MARLIN_ENV_TEST_DEFAULT", "", true, "chosen here"},
                          Case{"MARLIN_ENV_TEST_DEFAULT", "the user's", false, "the user's"},
                          Case{"MARLIN_ENV_TEST_DEFAULT=X", std::nullopt, false, std::nullopt}}) {
        // Without an '=' find gives npos and substr keeps the whole name.
        // MARLIN_ENV_TEST_DEFAULT=X is cut to MARLIN_ENV_TEST_DEFAULT, the variable that the
        // refused call must leave unset.
        const std::string plain = std::string(c.name).substr(0, std::string(c.name).find('='));
        if (c.before)
            ::setenv(plain.c_str(), c.before->c_str(), 1);
        else
            ::unsetenv(plain.c_str());
        EXPECT_EQ(set_unless_chosen(c.name, "chosen here"), c.set)
            << c.name << " before: " << c.before.value_or("unset");
        EXPECT_EQ(env_var(plain), c.after) << c.name << " before: " << c.before.value_or("unset");
        ::unsetenv(plain.c_str());
    }
}

// What the launcher sets for the web engine's processes stays out of the
// programs it starts itself; what the user set reaches them.
TEST(Environment, ProgramsStartedHereGetTheEnvironmentWithoutWhatWasSetForTheEngine) {
    ::unsetenv("MARLIN_ENV_TEST_ENGINE");
    ::setenv("MARLIN_ENV_TEST_USERS", "the user's", 1);
    ASSERT_TRUE(set_unless_chosen("MARLIN_ENV_TEST_ENGINE", "for the engine"));
    EXPECT_FALSE(set_unless_chosen("MARLIN_ENV_TEST_USERS", "for the engine"));
    EXPECT_EQ(env_var("MARLIN_ENV_TEST_ENGINE"), "for the engine");

    const std::vector<char*> entries = environment_for_programs();
    ASSERT_FALSE(entries.empty());
    // The list ends in a null pointer, as the exec functions require of an environment array.
    EXPECT_EQ(entries.back(), nullptr);
    const auto has = [&](std::string_view entry) {
        // Stops one short of the end, because building a string_view from the closing null pointer
        // is undefined.
        return std::any_of(entries.begin(), entries.end() - 1,
                           [&](const char* e) { return std::string_view(e) == entry; });
    };
    EXPECT_FALSE(has("MARLIN_ENV_TEST_ENGINE=for the engine"));
    EXPECT_TRUE(has("MARLIN_ENV_TEST_USERS=the user's"));

    // A real child sees the same.
    const test_support::TempFolder folder;
    // "${NAME-unset}" without a colon prints "unset" only when the variable is absent; an empty
    // one would print nothing. The expected text therefore proves that the variable is gone, not
    // merely blank.
    const std::string_view arguments[] = {
        "-c", "printf '%s|%s' \"${MARLIN_ENV_TEST_ENGINE-unset}\" \"$MARLIN_ENV_TEST_USERS\" > seen"};
    auto child = start_child("/bin/sh", arguments, folder.path());
    ASSERT_TRUE(child.has_value());
    // The shell creates "seen" before printf fills it, so the file is read only after the child
    // has ended.
    ASSERT_TRUE(test_support::eventually([&] { return child->has_ended(); }));
    EXPECT_EQ(test_support::read_all(folder / "seen"), "unset|the user's");
    ::unsetenv("MARLIN_ENV_TEST_ENGINE");
    ::unsetenv("MARLIN_ENV_TEST_USERS");
}

TEST(Environment, HostNameIsTheKernelsName) {
    const auto name = host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(name->find('\0'), std::string::npos);
}

}  // namespace
}  // namespace marlin::platform
