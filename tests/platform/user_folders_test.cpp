/*
 * Checks how the configuration, autostart and private work folders are derived from environment
 * variables. The variables come from a map through an EnvLookup, so the real environment of the
 * test run plays no part. Tables of cases pair a set of variables with the paths expected, or with
 * none where nothing usable is set.
 */
#include "core/platform/user_folders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace marlin::platform {
namespace {

// The lookup owns its map, so it may outlive the argument. An absent name gives nullopt and a name
// set to "" gives an empty string, so both kinds of missing value can be tried.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

struct FolderCase {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> config_dir;  // none: resolution fails
    // googletest finds this by argument-dependent lookup and prints the case's name instead of its
    // bytes.
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ConfigFolder, ResolvesFromTheEnvironment) {
    const auto& c = GetParam();
    const auto env = env_of(c.vars);
    const auto dir = config_dir(env);
    const auto autostart = autostart_dir(env);
    if (!c.config_dir) {
        EXPECT_FALSE(dir.has_value());
        EXPECT_FALSE(autostart.has_value());
        return;
    }
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), *c.config_dir);
    // The autostart folder sits beside the configuration folder, under the same base.
    ASSERT_TRUE(autostart.has_value());
    EXPECT_EQ(autostart->parent_path(), dir->parent_path());
    EXPECT_EQ(autostart->filename(), "autostart");
}

// An absolute XDG_CONFIG_HOME wins, with or without HOME. An empty or relative one counts as unset
// and falls back to HOME plus ".config", and a HOME that is empty or relative is no base at all.
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFolder,
    ::testing::Values(
        FolderCase{"xdg_set", {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/x/cfg/com.l2marlin.launcher"},
        FolderCase{"xdg_without_home", {{"XDG_CONFIG_HOME", "/x/cfg"}}, "/x/cfg/com.l2marlin.launcher"},
        FolderCase{"home_only", {{"HOME", "/home/u"}}, "/home/u/.config/com.l2marlin.launcher"},
        FolderCase{
            "xdg_empty", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/com.l2marlin.launcher"},
        FolderCase{"xdg_relative_is_ignored",
                   {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}},
                   "/home/u/.config/com.l2marlin.launcher"},
        FolderCase{"nothing_set", {}, std::nullopt}, FolderCase{"home_empty", {{"HOME", ""}}, std::nullopt},
        FolderCase{"home_relative", {{"HOME", "home/u"}}, std::nullopt},
        FolderCase{"xdg_relative_home_missing", {{"XDG_CONFIG_HOME", "cfg"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateWorkBase, PrefersTheRuntimeFolderThenTheCache) {
    struct Case {
        std::map<std::string, std::string> vars;
        // Every candidate in order; the first is the base.
        std::vector<std::string> bases;
    };
    // XDG_CACHE_HOME replaces the ".cache" under HOME instead of adding to it: in the first row
    // HOME is set, yet only "/run/user/1000" and "/c" are listed. In the sixth, "run" is relative
    // and the cache variable empty, which leaves "/home/p/.cache".
    for (const Case& c : std::vector<Case>{
             {{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"XDG_CACHE_HOME", "/c"}, {"HOME", "/home/p"}},
              {"/run/user/1000", "/c"}},
             {{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", "/home/p"}}, {"/run/user/1000", "/home/p/.cache"}},
             {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, {"/run/user/1000"}},
             {{{"XDG_CACHE_HOME", "/c"}, {"HOME", "/home/p"}}, {"/c"}},
             {{{"HOME", "/home/p"}}, {"/home/p/.cache"}},
             {{{"XDG_RUNTIME_DIR", "run"}, {"XDG_CACHE_HOME", ""}, {"HOME", "/home/p"}}, {"/home/p/.cache"}},
             {{{"XDG_RUNTIME_DIR", ""}}, {}},
             {{{"HOME", "relative"}}, {}},
             {{}, {}},
         }) {
        std::vector<std::string> bases;
        for (const auto& path : private_work_bases(env_of(c.vars))) bases.push_back(path.string());
        EXPECT_EQ(bases, c.bases);
        const auto base = private_work_base(env_of(c.vars));
        // The single base exists exactly when the list is not empty.
        ASSERT_EQ(base.has_value(), !c.bases.empty());
        if (base) {
            EXPECT_EQ(base->string(), c.bases.front());
        }
    }
}

}  // namespace
}  // namespace marlin::platform
