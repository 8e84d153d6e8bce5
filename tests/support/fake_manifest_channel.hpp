// An update channel for whole update jobs: serves "manifest.json" and its
// signature and logs what was fetched.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/models/error_record.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::test_support {

using updater::kManifestResource;
using updater::signature_resource;

// Serves "manifest.json" and its signature; `next_bytes`, when set, is what
// every fetch after the first serves (a channel that changes mid-job).
class FakeManifestChannel final : public updater::UpdateSource {
public:
    Result<std::string> fetch(std::string_view name, std::uint64_t) override {
        std::lock_guard lock(mutex);
        fetched.emplace_back(name);
        if (name == kManifestResource) {
            ++manifest_fetches;
            if (manifest_fetches > 1 && !next_bytes.empty()) return next_bytes;
            return bytes;
        }
        if (name == signature_resource(crypto::sha256_hex(std::string_view(bytes)))) return signature;
        return models::fail(Code::UPDATE_NETWORK);
    }

    std::mutex mutex;
    std::string bytes;
    std::string signature;
    std::string next_bytes;
    int manifest_fetches = 0;
    std::vector<std::string> fetched;
};

}  // namespace marlin::test_support
