/*
 * Checks which folder the Discord sockets are looked for in and the list of paths built from it,
 * with a map standing in for the environment so that the variables of the test process have no
 * influence.
 */
#include "core/presence/ipc_paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace marlin::presence {
namespace {

// The returned lookup owns its map, so it stays valid after the argument is gone. A missing name
// gives nullopt while a variable set to "" gives an empty string, so tests can tell the two apart.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto found = vars.find(std::string(name));
        if (found == vars.end()) return std::nullopt;
        return found->second;
    };
}

TEST(PresenceIpcPaths, FirstFolderThatIsSet) {
    struct Case {
        std::map<std::string, std::string> vars;
        const char* folder;
    };
    // The order is XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP, then /tmp. An empty value counts as not
    // set: the second row passes over the empty first variable and takes /var/tmp.
    const Case cases[] = {
        {{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}}, "/run/user/1000"},
        {{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}, {"TMP", "/a"}}, "/var/tmp"},
        {{{"TMP", "/a"}, {"TEMP", "/b"}}, "/a"},
        {{{"TEMP", "/b"}}, "/b"},
        {{}, "/tmp"},
        {{{"TMPDIR", ""}, {"TMP", ""}, {"TEMP", ""}}, "/tmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(ipc_socket_folder(env_of(c.vars)), c.folder);
}

TEST(PresenceIpcPaths, TenSocketsInOrder) {
    const auto paths = ipc_socket_paths(env_of({{"XDG_RUNTIME_DIR", "/run/user/1000"}}));
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths.front(), "/run/user/1000/discord-ipc-0");
    EXPECT_EQ(paths[2], "/run/user/1000/discord-ipc-2");
    EXPECT_EQ(paths.back(), "/run/user/1000/discord-ipc-9");
}

}  // namespace
}  // namespace marlin::presence
