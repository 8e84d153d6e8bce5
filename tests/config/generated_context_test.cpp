/*
 * Checks that the generated context brings configuration, assets, window icon, package data and
 * command authority together consistently, and then tests the icon helpers by themselves. The icon
 * tests cover the choice of side length, the strict reading of PAM images and resizing with
 * transparency. They use images of a few pixels, so the expected bytes can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "core/config/icon.hpp"
#include "core/lib/generated_context.hpp"
#include "marlin/build_settings.hpp"
#include "support/ui_fixture_table.hpp"

namespace marlin {
namespace {

TEST(GeneratedContext, HoldsConfigurationAssetsIconPackageAndAuthority) {
    auto built = lib::generated_context_entry(generated::ui_fixture());
    ASSERT_TRUE(built.has_value()) << built.error();
    const config::Context& context = *built;
    EXPECT_EQ(context.config.identity.identifier, "com.l2marlin.launcher");
    const json::Value* endpoints = context.config.plugin("updater")->find("endpoints");
    ASSERT_NE(endpoints, nullptr);
    EXPECT_EQ(std::string_view(*(*endpoints->get_array())[0].get_string()),
              std::string(build::api_base) + "/self-update");
    // Equal addresses show that the context refers to the fixture's own file list and not to a
    // copy.
    EXPECT_EQ(context.assets.files().data(), generated::ui_fixture().files().data());
    ASSERT_TRUE(context.defaultWindowIcon.has_value());
    EXPECT_EQ(context.defaultWindowIcon->width, 32u);
    EXPECT_EQ(context.defaultWindowIcon->height, 32u);
    EXPECT_EQ(context.defaultWindowIcon->rgba.size(), 32u * 32u * 4u);
    EXPECT_EQ(context.package.name, "L2 Marlin Launcher");
    // The package version is the build's one version, not a copy of it.
    const auto& version = context.package.version;
    EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch),
              build::launcher_version);
    EXPECT_TRUE(version.pre.empty() && version.build.empty());
    EXPECT_EQ(context.config.identity.version, build::launcher_version);
    EXPECT_EQ(context.package.packageName, "l2-marlin-launcher");
    EXPECT_EQ(context.authority.allowed.size(), 40u);
}

TEST(Icon, SizeFromTheSystemMetric) {
    // A metric of zero or less falls back to 32; a positive one is used as it is.
    EXPECT_EQ(config::icon_side_for_metric(0), 32u);
    EXPECT_EQ(config::icon_side_for_metric(-4), 32u);
    EXPECT_EQ(config::icon_side_for_metric(48), 48u);
}

TEST(Icon, DecodesRgbaPamAndRefusesOtherForms) {
    const std::string header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // The length is given because the pixels contain zero bytes; without it the string would end
    // after the first four.
    const std::string pixels("\x10\x20\x30\xff\x00\x00\x00\x00", 8);
    auto icon = config::decode_pam_icon(header + pixels);
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_EQ(icon->width, 2u);
    EXPECT_EQ(icon->rgba, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));

    // In turn: another format, one byte too few, one byte too many, three channels, zero width and
    // a header without its end line. A 2×1 image with four channels needs exactly 8 bytes.
    const std::string bad[] = {
        "P6\n2 1\n255\n",
        header + pixels.substr(0, 7),
        header + pixels + "x",
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + pixels.substr(0, 6),
        "P7\nWIDTH 0\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n",
    };
    for (const std::string& b : bad) EXPECT_FALSE(config::decode_pam_icon(b).has_value()) << b.substr(0, 40);
}

TEST(Icon, ResizingWeighsColourByAlpha) {
    // A 2×2 image: one opaque red pixel, three transparent black ones.
    const config::Icon icon{2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const config::Icon one = config::resize_icon(icon, 1);
    // Alpha is the plain mean, 255 / 4 = 63.75, cut to 63. Red is weighted by alpha, so the
    // transparent pixels add nothing and it stays 255; an unweighted mean would darken it to 63 as
    // well.
    EXPECT_EQ(one.rgba, (std::vector<std::uint8_t>{255, 0, 0, 63}));
    const config::Icon four = config::resize_icon(icon, 4);
    EXPECT_EQ(four.rgba.size(), 64u);
    EXPECT_EQ(four.rgba[0], 255);
    EXPECT_EQ(four.rgba[3], 255);
    // The alpha of the last pixel, row 3 and column 3: byte 63 of 64. The far corner stays fully
    // transparent, as the first stays opaque red.
    EXPECT_EQ(four.rgba[(3 * 4 + 3) * 4 + 3], 0);
}

}  // namespace
}  // namespace marlin
