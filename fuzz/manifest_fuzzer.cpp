// The signed manifest: its signature and every check behind it. The first
// byte picks how the rest is signed: with an even byte the harness signs it
// with its own key, so the reading and the checks run on any text; with an
// odd one the next 64 bytes are taken as the signature. The one-step and
// the two-step verification give the same outcome, and the manifest's
// plain-form reader gives what the strict reader gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/crypto/bytes.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/json/json.hpp"
#include "core/models/error_record.hpp"
#include "core/models/manifest_records.hpp"
#include "core/updater/manifest_verification.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/signing_keys.hpp"

namespace {

using namespace marlin;

void check_same(const Result<models::Manifest>& a, const Result<models::Manifest>& b) {
    if (a.has_value() != b.has_value()) std::abort();
    if (a ? !(*a == *b) : a.error().code != b.error().code) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const bool signed_here = (input.byte() & 1) == 0;
    std::string_view signature_bytes = signed_here ? std::string_view() : input.take(crypto::kEd25519SignatureSize);
    crypto::Ed25519Signature made{};
    const std::string_view manifest = input.rest();
    if (signed_here) {
        made = fuzz::manifest_key().sign(manifest);
        signature_bytes = std::string_view(reinterpret_cast<const char*>(made.data()), made.size());
    }
    const crypto::ByteView signature = crypto::as_bytes(signature_bytes);
    const auto& key = fuzz::manifest_key().public_key;

    const auto once = updater::verify_manifest(crypto::as_bytes(manifest), signature, key);
    updater::ManifestVerification early(crypto::as_bytes(manifest));
    check_same(once, early.finish(signature, key));

    const auto plain = models::Manifest::deserialize(manifest);
    const auto strict = json::read_borrowing<models::Manifest>(manifest);
    if (plain.has_value() != strict.has_value() || (plain && !(*plain == *strict))) std::abort();
    return 0;
}
