#include "core/platform/machine_id.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::TempFolder;

TEST(MachineId, TakesTheFirstFileThatHoldsAnIdentity) {
    TempFolder tmp;
    const auto first = tmp / "etc-machine-id";
    const auto second = tmp / "dbus-machine-id";
    const std::vector<std::filesystem::path> paths{first, second};

    EXPECT_EQ(read_machine_id(paths), std::nullopt);

    tmp.write("dbus-machine-id", "0123456789ABCDEF0123456789abcdef\n");
    EXPECT_EQ(read_machine_id(paths), "0123456789ABCDEF0123456789abcdef");

    // An empty first file (an identity not yet set up) falls through too.
    tmp.write("etc-machine-id", "\n");
    EXPECT_EQ(read_machine_id(paths), "0123456789ABCDEF0123456789abcdef");

    // Only the line terminator is taken off; the rest is the raw text.
    tmp.write("etc-machine-id", " Mixed Case \n\n");
    EXPECT_EQ(read_machine_id(paths), " Mixed Case \n");
}

TEST(MachineId, DefaultPathsInOrder) {
    const auto paths = default_machine_id_paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/etc/machine-id");
    EXPECT_EQ(paths[1], "/var/lib/dbus/machine-id");
}

}  // namespace
}  // namespace marlin::platform
