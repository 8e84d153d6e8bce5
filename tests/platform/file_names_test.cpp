/*
 * Checks the text rules behind the names of temporary and set-aside files. The name's last
 * extension is swapped for a new one, into which the other two functions put a timestamp in
 * nanoseconds and a number that tells names apart.
 */
#include "core/platform/file_names.hpp"

#include <gtest/gtest.h>

namespace marlin::platform {
namespace {

// A leading dot does not start an extension, so ".config" gains one, while ".config.json" loses
// only ".json". The lone dot ending "trailing." counts as an empty extension and is replaced.
TEST(FileNames, LastExtensionIsReplaced) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"launcher.json", "launcher.X"}, {"game-k740.json", "game-k740.X"}, {"a.b.json", "a.b.X"},
        {"launcher", "launcher.X"},      {".config", ".config.X"},          {".config.json", ".config.X"},
        {"trailing.", "trailing.X"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_extension(c.name, "X"), c.expected) << c.name;
}

TEST(FileNames, NanosecondsSince1970) {
    EXPECT_EQ(nanos_since_epoch_text({0, 0}), "0");
    EXPECT_EQ(nanos_since_epoch_text({0, 7}), "7");
    EXPECT_EQ(nanos_since_epoch_text({1, 0}), "1000000000");
    EXPECT_EQ(nanos_since_epoch_text({1700000000, 123456789}), "1700000000123456789");
    // Before 1970 the number is 0, never negative.
    EXPECT_EQ(nanos_since_epoch_text({-1, 999999999}), "0");
    // Far beyond what 64 bits of nanoseconds hold.
    EXPECT_EQ(nanos_since_epoch_text({INT64_MAX, 999999999}), "9223372036854775807999999999");
}

TEST(FileNames, TemporaryAndSetAsideNames) {
    const WallTime t{1700000000, 5};
    EXPECT_EQ(temporary_file_name("launcher.json", 4242, t, 0), "launcher.tmp-4242-1700000000000000005-0");
    // Five seconds before 1970 gives 0 for the time, so only the process number and the counter
    // vary such names.
    EXPECT_EQ(temporary_file_name("game-k740.json", 1, {-5, 0}, 17), "game-k740.tmp-1-0-17");
    EXPECT_EQ(set_aside_file_name("launcher.json", t, 0), "launcher.corrupt-1700000000000000005.json");
    // A counter of 0 is left out, as above; 2 adds "-2" before the original extension.
    EXPECT_EQ(set_aside_file_name("launcher.json", t, 2), "launcher.corrupt-1700000000000000005-2.json");
    EXPECT_EQ(set_aside_file_name("game-k740.json", {0, 0}, 0), "game-k740.corrupt-0.json");
}

}  // namespace
}  // namespace marlin::platform
