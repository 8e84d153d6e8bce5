// What an interrupted job leaves in the game folder is found by a later one,
// also of a later version, by these names: they are pinned here as spelt.
#include "core/updater/staging_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/crypto/sha256.hpp"

namespace marlin::updater {
namespace {

TEST(StagingNames, AsSpeltOnDisk) {
    EXPECT_EQ(kStagingFolderName, ".marlin-update");
    EXPECT_EQ(kPlayerConfigFolder, ".marlin-update/player-config");
    EXPECT_EQ(kRestoreSuffix, ".restore");
    EXPECT_EQ(staging_path("probe"), ".marlin-update/probe");

    const std::string file(64, 'a');
    const std::string object(64, 'b');
    const std::string path_digest = crypto::sha256_hex(std::string_view("a/b/c.bin"));
    const PlanEntry plain{"a/b/c.bin", 3, file, std::nullopt};
    const PlanEntry compressed{"a/b/c.bin", 3, file, models::Stored{2, object}};
    EXPECT_EQ(partial_download_name(plain), ".marlin-update/" + file + "-" + path_digest + ".part");
    EXPECT_EQ(partial_download_name(compressed), ".marlin-update/" + object + "-" + path_digest + ".part");
    EXPECT_EQ(expanded_file_name(compressed), ".marlin-update/" + file + "-" + path_digest + ".raw");
    // Another path with the same content has files of its own.
    EXPECT_NE(partial_download_name(PlanEntry{"a/b/d.bin", 3, file, std::nullopt}), partial_download_name(plain));
}

TEST(StagingNames, TagsAreWholeExtensions) {
    const struct {
        std::string_view name;
        std::string_view tag;
        bool tagged;
    } cases[] = {
        {"x.part", kPartTag, true},     {"x.raw", kRawTag, true},        {".part", kPartTag, true},
        {"x.raw", kPartTag, false},     {"part", kPartTag, false},       {"xpart", kPartTag, false},
        {"x.partial", kPartTag, false}, {"x.part.tmp", kPartTag, false}, {"", kRawTag, false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_tag(c.name, c.tag), c.tagged) << c.name << " " << c.tag;
}

}  // namespace
}  // namespace marlin::updater
