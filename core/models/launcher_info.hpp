// LauncherInfo: the answer of the "launcher_info" command.
#pragma once

#include <string>

#include "core/json/json.hpp"
#include "core/models/language.hpp"

namespace marlin::models {

struct LauncherInfo {
    bool discordRichPresence = true;
    // The program's version text.
    std::string version;
    bool startWithWindows = false;
    Language language;
    // The recovery flag of the load of "launcher.json".
    bool configurationRecovered = false;

    static constexpr auto json_record() {
        return json::record<LauncherInfo>(
            "struct LauncherInfo", json::required("discordRichPresence", &LauncherInfo::discordRichPresence),
            json::required("version", &LauncherInfo::version),
            json::required("startWithWindows", &LauncherInfo::startWithWindows),
            json::required("language", &LauncherInfo::language),
            json::required("configurationRecovered", &LauncherInfo::configurationRecovered));
    }

    std::string to_json_bytes() const { return json::to_bytes(*this); }

    friend bool operator==(const LauncherInfo&, const LauncherInfo&) = default;
};

}  // namespace marlin::models
