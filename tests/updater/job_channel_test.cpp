// A whole job against the fake update channel and its storage host: the
// real manifest fetch, signature check, downloads and installation.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/crypto/sha256.hpp"
#include "core/updater/channel_wiring.hpp"
#include "core/updater/editions.hpp"
#include "core/updater/job_options.hpp"
#include "support/fake_update_channel.hpp"
#include "support/game_folder.hpp"
#include "support/manifest_signing.hpp"
#include "support/temp_folder.hpp"

namespace marlin::updater {
namespace {

TEST(JobOverTheChannel, InstallsThenReRunsWithoutDownloading) {
    test::FakeUpdateChannel channel;
    test_support::TestSigningKey signer;
    test_support::TempFolder cache;
    test_support::GameFolder game;

    std::map<std::string, std::string> files;
    for (const auto path : system_en_required_files) files[std::string(path)] = "bytes of " + std::string(path);
    files["data/a.txt"] = std::string(200'000, 'a');
    models::Manifest manifest = test_support::sample_manifest({});
    for (const auto& [path, content] : files) {
        channel.add_object(content);
        manifest.files.push_back(models::Entry{path, content.size(), crypto::sha256_hex(std::string_view(content)),
                                               std::nullopt, std::nullopt});
    }
    const auto signed_manifest = test_support::sign_manifest(signer, manifest);
    channel.publish(signed_manifest.bytes, signed_manifest.signature);

    auto updater = *Updater::create(signer.key_text(), cache.path(), [](models::UpdateStatus) {});
    const api::ApiClient client = channel.client();
    connect_update_channel(updater, client, std::make_shared<test::FakeSession>(client),
                           std::string(test::storage_host_suffix));

    ASSERT_TRUE(updater->start_job(game.path(), JobOptions{.require_files = true}));
    for (const auto& [path, content] : files) EXPECT_EQ(game.read(path), content) << path;

    const auto digest = crypto::sha256_hex(std::string_view(files["data/a.txt"]));
    const auto requests_before = channel.channel_requests(digest).size();
    EXPECT_GE(requests_before, 1u);
    ASSERT_TRUE(updater->start_job(game.path(), JobOptions{.require_files = true}));
    EXPECT_EQ(channel.channel_requests(digest).size(), requests_before);
    EXPECT_FALSE(updater->is_busy());
}

}  // namespace
}  // namespace marlin::updater
