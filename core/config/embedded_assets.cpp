/*
 * Finds embedded files by key and unpacks them. get() asks find() for the record; find() hashes
 * the key with the index's seed and confirms the hit against the stored path. The record's bytes
 * then go through brotli_decode(), which needs no table and can be called alone. The table holds
 * spans rather than copies, so the arrays behind it must outlive it and the records it returns.
 */
#include "core/config/embedded_assets.hpp"

#include <brotli/decode.h>

#include <memory>

#include "core/config/asset_key_hash.hpp"

namespace marlin::config {

namespace {

constexpr std::size_t kBlock = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> data) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return std::nullopt;
    std::string out;
    out.reserve(data.size());
    std::size_t offset = 0;
    std::uint8_t block[kBlock];
    for (;;) {
        const std::size_t chunk = std::min(kBlock, data.size() - offset);
        std::size_t available_in = chunk;
        const std::uint8_t* next_in = data.data() + offset;
        BrotliDecoderResult result;
        // One block of input can unpack to far more than one block of output, so the same input is
        // drained until the decoder stops asking for output space. next_in and available_in carry
        // its position between calls.
        do {
            std::size_t available_out = kBlock;
            std::uint8_t* next_out = block;
            result =
                BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(block), kBlock - available_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        offset += chunk - available_in;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not what was stored.
            if (available_in != 0 || offset != data.size()) return std::nullopt;
            return out;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::nullopt;
        // Empty data ends here too: the decoder asks for input, and offset 0 already equals the
        // size.
        if (offset >= data.size()) return std::nullopt;  // the stream ends early
    }
}

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const noexcept {
    if (index_.slots.empty()) return nullptr;
    // With 8 slots the mask is 7, so a hash ending in binary 1101 picks slot 5.
    const std::uint64_t mask = index_.slots.size() - 1;
    const std::int32_t at = index_.slots[asset_key_hash(key, index_.seed) & mask];
    if (at < 0 || static_cast<std::size_t>(at) >= files_.size()) return nullptr;
    const EmbeddedAsset& file = files_[static_cast<std::size_t>(at)];
    // An unknown key can hash to an occupied slot, so only this comparison proves a match.
    if (file.path != key) return nullptr;
    return &file;
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
    const EmbeddedAsset* file = find(key);
    if (file == nullptr) return std::nullopt;
    return brotli_decode(file->data);
}

std::vector<PolicySource> EmbeddedAssetTable::policy_sources(std::string_view page) const {
    std::vector<PolicySource> out(script_hashes_.begin(), script_hashes_.end());
    for (const PagePolicySources& entry : page_hashes_) {
        if (entry.page == page) out.insert(out.end(), entry.sources.begin(), entry.sources.end());
    }
    return out;
}

}  // namespace marlin::config
