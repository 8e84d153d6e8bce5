/*
 * Serves a launcher release in two parts, a JSON document on the API route and the installer it
 * points to on the same origin. publish signs the installer and scripts both routes; the two
 * answer_ methods replace one of them alone, for instance after a publish. The request counts come
 * from the API server's log.
 */
#include "fake_release_server.hpp"

#include "core/json/writer.hpp"

namespace marlin::test_support {

FakeReleaseServer::FakeReleaseServer() = default;

std::string FakeReleaseServer::installer_path(std::string_view version) {
    return "/downloads/launcher/L2MarlinLauncher-" + std::string(version) + "-x64-setup.exe";
}

std::string FakeReleaseServer::installer_url(std::string_view version) const {
    // The API base names the server's origin; installers live beside it.
    const std::string base = api_.base();
    return base.substr(0, base.find("/api/launcher")) + installer_path(version);
}

std::string FakeReleaseServer::document(std::string_view version, std::string_view url, std::string_view signature) {
    std::string out;
    json::Writer(out)
        .begin_object()
        .field("version", std::string(version))
        .field("url", std::string(url))
        .field("signature", std::string(signature))
        .end_object();
    return out;
}

void FakeReleaseServer::publish(std::string_view version, std::string installer, std::string_view written) {
    // Has to come before the installer is moved into its reply below.
    const std::string signature = signer_.signature_text(installer, release_trusted_comment(version));
    // Only the document's version field takes the written form. With version "1.2.0" and written
    // "v1.2.0", the URL, the route and the trusted comment keep "1.2.0".
    answer_document(
        test::Reply::json(200, document(written.empty() ? version : written, installer_url(version), signature)));
    answer_installer(version, test::Reply::text(200, std::move(installer), "application/octet-stream"));
}

void FakeReleaseServer::answer_document(test::Reply reply) { api_.on("GET", "self-update", std::move(reply)); }

void FakeReleaseServer::answer_installer(std::string_view version, test::Reply reply) {
    // Goes to the server directly, because api_.on would put the path under "/api/launcher/".
    api_.server().on("GET", installer_path(version), std::move(reply));
}

std::size_t FakeReleaseServer::installer_requests() const {
    std::size_t count = 0;
    // Matches by prefix, so requests for every version count together.
    for (const auto& request : api_.requests()) count += request.path.starts_with("/downloads/launcher/") ? 1 : 0;
    return count;
}

std::size_t FakeReleaseServer::document_requests() const { return api_.requests("GET", "self-update").size(); }

}  // namespace marlin::test_support
