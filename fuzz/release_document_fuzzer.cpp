// The launcher's release document as the self-update check reads it: the
// first line is the running version, the rest the API's answer. A release
// it offers is newer than the running one; its installer address and its
// signature then go through the checks that come before a download is
// installed, against the harness's release key and a fixed installer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/api/api_client.hpp"
#include "core/crypto/bytes.hpp"
#include "core/json/json.hpp"
#include "core/self_update/download_url.hpp"
#include "core/self_update/package_signature.hpp"
#include "core/self_update/release_document.hpp"
#include "core/text/semver.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/signing_keys.hpp"

namespace {

using namespace marlin;

const api::ApiClient& launcher_api() {
    static const api::ApiClient kApi = [] {
        auto made = api::ApiClient::create("https://launcher.l2marlin.example/api/launcher", api::PlainHttp::refused);
        if (!made) std::abort();
        return std::move(*made);
    }();
    return kApi;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    auto current = text::SemanticVersion::parse(input.line());
    if (!current) current = text::SemanticVersion::parse("0.1.22");
    const auto document = json::parse_value(input.rest());
    if (!document) return 0;
    const auto release = self_update::read_release_document(*document, *current);
    if (!release || !*release) return 0;
    const self_update::ReleaseRecord& offered = **release;
    if (text::compare_precedence(offered.version, *current) <= 0) std::abort();

    (void)self_update::validate_download_url(launcher_api(), offered.version_text(), offered.url);
    const auto installer = crypto::as_bytes(fuzz::kSignedInstaller);
    const bool with_version = self_update::verify_installer_signature(fuzz::release_key(), offered.signature, installer,
                                                                      offered.version, true)
                                  .has_value();
    const bool without = self_update::verify_installer_signature(fuzz::release_key(), offered.signature, installer,
                                                                 offered.version, false)
                             .has_value();
    if (with_version && !without) std::abort();
    return 0;
}
