/*
 * Checks a display name for the machine and a salted hash of its identity. The environment, host
 * name and identity text are passed in as values, so most cases do not depend on the computer
 * running them. Both functions clean or reject bad text, but they end differently: the name falls
 * back to a fixed phrase, while the hash gives no value at all.
 */
#include "core/session/device_identity.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/crypto/sha256.hpp"

namespace marlin::session {
namespace {

// The lookup owns a copy of the map and can outlive the argument. A missing name gives no value,
// which differs from a name set to empty text.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// The host name is used when COMPUTERNAME is unset. A value that is set but blank, empty or badly
// encoded leads to the fixed phrase instead, even with a good host name at hand.
TEST(DeviceName, Cases) {
    struct Case {
        std::optional<std::string> computername;
        std::optional<std::string> host;
        std::string expected;
    };
    // Cut to 80 characters this leaves 50 a's and 30 b's, so a cut from the wrong end would show.
    const std::string hundred = std::string(50, 'a') + std::string(50, 'b');
    // The limit counts characters, not bytes: a cut at 80 bytes would split the two-byte ñ.
    const std::string eighty_n = std::string(79, 'x') + "ñ";  // 80 characters, 81 bytes
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Mi equipo Windows"},
        {std::nullopt, "gamer-pc", "gamer-pc"},
        {"DESKTOP-1", "gamer-pc", "DESKTOP-1"},
        {" \t\x01\x7f ", "gamer-pc", "Mi equipo Windows"},
        {"", "gamer-pc", "Mi equipo Windows"},
        {hundred, std::nullopt, hundred.substr(0, 80)},
        {eighty_n + "zz", std::nullopt, eighty_n},
        {"My\tPC", std::nullopt, "MyPC"},
        {" leading", std::nullopt, " leading"},
        {"bad\xff", "gamer-pc", "Mi equipo Windows"},
        {"caf\xc2\x85"
         "e",
         std::nullopt, "cafe"},  // U+0085 is a C1 control
        {std::nullopt, "\n", "Mi equipo Windows"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> vars;
        if (c.computername) vars["COMPUTERNAME"] = *c.computername;
        EXPECT_EQ(device_name(env_of(vars), c.host), c.expected) << c.computername.value_or("<unset>");
    }
}

TEST(HardwareId, SaltedHashOfTheLowerCasedIdentity) {
    const std::string salt = "m4x-node|c8|";
    const auto lower = hardware_id_from(salt, "3f2a9c0d1e2b4a5f8c7d6e5f4a3b2c1d");
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, crypto::sha256_hex(std::string_view{"m4x-node|c8|3f2a9c0d1e2b4a5f8c7d6e5f4a3b2c1d"}));
    EXPECT_EQ(lower->size(), 64u);
    // Letter case does not matter, so the same identity written in capitals gives the same hash.
    EXPECT_EQ(hardware_id_from(salt, "3F2A9C0D1E2B4A5F8C7D6E5F4A3B2C1D"), lower);
    EXPECT_NE(hardware_id_from("other-salt!!", "3f2a9c0d1e2b4a5f8c7d6e5f4a3b2c1d"), lower);
    // Not trimmed: a blank inside changes the identity.
    EXPECT_NE(hardware_id_from(salt, " 3f2a9c0d1e2b4a5f8c7d6e5f4a3b2c1d"), lower);

    // Without a usable identity there is no hash. Hashing the salt alone would give such machines
    // one shared value.
    EXPECT_EQ(hardware_id_from(salt, std::nullopt), std::nullopt);
    EXPECT_EQ(hardware_id_from(salt, ""), std::nullopt);
    EXPECT_EQ(hardware_id_from(salt, "  \t"), std::nullopt);
    EXPECT_EQ(hardware_id_from(salt, "\xff\xfe"), std::nullopt);
}

TEST(HardwareId, MissingFilesGiveNone) {
    const std::filesystem::path paths[] = {"/nonexistent/machine-id"};
    EXPECT_EQ(hardware_id("m4x-node|c8|", paths), std::nullopt);
}

}  // namespace
}  // namespace marlin::session
