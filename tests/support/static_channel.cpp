/*
 * Lays out a complete update channel on disk: each file is stored under the digest that its
 * manifest entry carries, then the finished manifest is signed and written next to its signature.
 */
#include "static_channel.hpp"

#include <fstream>
#include <stdexcept>

#include "core/crypto/sha256.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::test_support {
namespace {

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because the stream stays in its failed state.
    if (!out) throw std::runtime_error("cannot write the channel file " + file.string());
}

}  // namespace

std::string write_static_channel(const std::filesystem::path& root, const std::map<std::string, std::string>& files,
                                 const TestSigningKey& key) {
    const auto updates = root / kStaticApiBasePath / updater::kUpdateRootPath;
    models::Manifest manifest = sample_manifest({});
    for (const auto& [path, bytes] : files) {
        const std::string digest = crypto::sha256_hex(std::string_view(bytes));
        manifest.files.push_back(models::Entry{path, bytes.size(), digest, std::nullopt, std::nullopt});
        // Two paths with equal bytes share one stored file, which is written twice with the same
        // content; each path keeps its own manifest entry.
        write_file(updates / "files" / digest, bytes);
    }
    const SignedManifest signed_manifest = sign_manifest(key, manifest);
    // Written exactly as sign_manifest() returned them, since the digest returned below is taken
    // over these same bytes.
    write_file(updates / updater::kManifestResource, signed_manifest.bytes);
    write_file(updates / "manifest.sig", signed_manifest.signature);
    return crypto::sha256_hex(std::string_view(signed_manifest.bytes));
}

}  // namespace marlin::test_support
