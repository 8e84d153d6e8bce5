// The two client editions' layouts: the system folder and the client files a
// job requires in its plan, in list order. The letter case differs between
// the layouts ("L2.ini", "l2.ini") and is kept as listed.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace marlin::updater {

inline constexpr std::string_view kSystemEnFolder = "system_en";
inline constexpr std::string_view kSystemFolder = "system";

inline constexpr std::array<std::string_view, 8> kSystemEnRequiredFiles{
    "system_en/l2.exe",      "system_en/L2.bin", "system_en/Core.dll",   "system_en/Engine.dll",
    "system_en/NWindow.dll", "system_en/L2.ini", "system_en/DSETUP.dll", "system_en/MarlinDsetupOriginal.dll",
};

inline constexpr std::array<std::string_view, 11> kSystemRequiredFiles{
    "system/l2.exe",
    "system/L2.bin",
    "system/Core.dll",
    "system/Engine.dll",
    "system/NWindow.dll",
    "system/l2.ini",
    "system/DSETUP.dll",
    "system/DSETUP_original.dll",
    "system/DSETUP_client.dll",
    "system/MarlinData.pak",
    "system/interlude-native-dat.flag",
};

}  // namespace marlin::updater
