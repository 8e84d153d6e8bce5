// The built-in presence configuration: which Discord application speaks for
// the launcher, its image and the site's home page. It is compiled in as a
// JSON text made from the deployment settings and read strictly, so that a
// wrong deployment shows up as a refused configuration rather than as
// frames that Discord rejects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/models/error_record.hpp"

namespace marlin::presence {

// The image asset of the launcher's Discord application.
inline constexpr std::string_view kLargeImage = "l2_marlin";

struct Config {
    // Decimal, in the canonical form (see parse_application_id); sent to
    // Discord character for character.
    std::string applicationId;
    std::string largeImage;
    // Shown on the activity's button only when is_public_https_url accepts it.
    std::string playUrl;

    static constexpr auto json_record() {
        return json::record<Config>("struct Config", json::required("applicationId", &Config::applicationId),
                                    json::required("largeImage", &Config::largeImage),
                                    json::required("playUrl", &Config::playUrl))
            .no_array_form()
            .refuse_unknown_keys();
    }

    // A JSON object with exactly the three keys, each a text, none twice;
    // anything else is "SERVICE_UNAVAILABLE". The application id is checked
    // apart (parse_application_id): a configuration that reads but names no
    // usable application is a deployment without presence, not a fault.
    static Result<Config> deserialize(std::string_view text);
};

// A nonzero unsigned 64-bit number written as Discord writes its ids: digits
// only, no sign, no leading zero. "+42" or "042" would pass a looser number
// check yet name no application Discord knows.
std::optional<std::uint64_t> parse_application_id(std::string_view text) noexcept;

// The configuration text made from the deployment settings, with the
// launcher's image key.
std::string builtin_config_text(std::string_view application_id, std::string_view play_url);

}  // namespace marlin::presence
