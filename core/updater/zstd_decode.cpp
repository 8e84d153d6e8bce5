/*
 * Expands one zstd file into another inside the confined root, hashing the decoded bytes on their
 * way to the disk. ZstdReader hides the decoder behind a plain read call, so decode_zstd_object is
 * a loop that passes the pause gate, reads a chunk, checks it against the expected length, hashes
 * it and writes it. The decoder state and the input position live in the reader between calls, so
 * one reader serves exactly one stream from start to end. decode_zstd_blocking wraps this for a
 * worker and lets no exception out.
 */
#include "core/updater/zstd_decode.hpp"

#include <zstd.h>

#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "core/crypto/hex.hpp"
#include "core/crypto/sha256.hpp"
#include "core/platform/log.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/log_domain.hpp"

namespace marlin::updater {
namespace {

struct StreamFree {
    void operator()(ZSTD_DStream* stream) const noexcept { ZSTD_freeDStream(stream); }
};

// Tells a failed file read from bad stream data; decode_zstd_object answers both with the same
// download error.
enum class DecodeFailure { read, decode };

// Decoded bytes from a zstd stream in a file, read the way a file is read:
// up to the buffer's size per call, 0 only at the clean end of the stream.
class ZstdReader {
public:
    ZstdReader(ZSTD_DStream* stream, platform::ConfinedFile& file)
        : stream_(stream), file_(file), input_(ZSTD_DStreamInSize()) {}

    std::expected<std::size_t, DecodeFailure> read(std::span<std::uint8_t> out) {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        while (output.pos < output.size) {
            // Input is refilled only once it is used up, because in_ points into input_ and a new
            // read would overwrite bytes not yet decoded.
            if (in_.pos == in_.size && !end_of_file_) {
                const auto got = file_.read(input_);
                if (!got) return std::unexpected(DecodeFailure::read);
                if (*got == 0) {
                    end_of_file_ = true;
                } else {
                    in_ = ZSTD_inBuffer{input_.data(), *got, 0};
                }
            }
            if (in_.pos == in_.size && end_of_file_) {
                // Between frames (or before any input) the stream may end.
                if (frame_done_) return output.pos;
                // The decoder may still hold output of what it was given.
                const std::size_t before = output.pos;
                // An empty input makes the decoder hand over what it still buffers, for example
                // when the last call filled the output before the frame was flushed.
                ZSTD_inBuffer none{nullptr, 0, 0};
                const std::size_t hint = ZSTD_decompressStream(stream_, &output, &none);
                if (ZSTD_isError(hint) != 0) return std::unexpected(DecodeFailure::decode);
                frame_done_ = hint == 0;
                if (output.pos == before) {
                    // Nothing more will come: a frame cut short.
                    if (!frame_done_) return std::unexpected(DecodeFailure::decode);
                    return output.pos;
                }
                continue;
            }
            const std::size_t hint = ZSTD_decompressStream(stream_, &output, &in_);
            if (ZSTD_isError(hint) != 0) return std::unexpected(DecodeFailure::decode);
            // A hint of 0 means the frame is decoded and flushed. Input left after it starts
            // another frame, so two frames in a row come out as one run of bytes.
            frame_done_ = hint == 0;
        }
        return output.pos;
    }

private:
    ZSTD_DStream* stream_;
    platform::ConfinedFile& file_;
    std::vector<std::uint8_t> input_;
    ZSTD_inBuffer in_{nullptr, 0, 0};
    bool end_of_file_ = false;
    // No frame is open: nothing given, or the last frame fully decoded and
    // flushed.
    bool frame_done_ = true;
};

// The file has exactly one name.
Result<void> single_name(const platform::ConfinedFile& file) {
    const auto stat = file.stat();
    if (!stat) return std::unexpected(write_error(stat.error()));
    if (stat->links != 1) return std::unexpected(path_error());
    return {};
}

}  // namespace

Result<std::string> decode_zstd_object(const platform::ConfinedRoot& root, std::string_view download,
                                       std::string_view decoded, std::uint64_t expected_length, PauseGate pause) {
    if (auto meta = safe_metadata(root, download); !meta) return std::unexpected(meta.error());
    if (auto meta = safe_metadata(root, decoded); !meta) return std::unexpected(meta.error());

    auto input = root.open_read(download);
    if (!input) return std::unexpected(read_error());
    if (auto one = single_name(*input); !one) return std::unexpected(one.error());

    auto output = root.open_write(decoded, platform::WriteMode::keep);
    if (!output) return std::unexpected(write_error(output.error()));
    if (auto one = single_name(*output); !one) return std::unexpected(one.error());
    if (auto cut = output->truncate(0); !cut) return std::unexpected(write_error(cut.error()));

    // Declared before the reader, which keeps only a raw pointer to it, so the decoder outlives
    // its user.
    const std::unique_ptr<ZSTD_DStream, StreamFree> stream(ZSTD_createDStream());
    if (!stream || ZSTD_isError(ZSTD_initDStream(stream.get())) != 0) return std::unexpected(download_error());

    ZstdReader reader(stream.get(), *input);
    std::vector<std::uint8_t> buffer(kDecodeBufferSize, 0);
    crypto::Sha256 sha;
    std::uint64_t written = 0;
    while (true) {
        if (!pause.pass()) return std::unexpected(download_error());
        const auto got = reader.read(buffer);
        if (!got) return std::unexpected(download_error());
        if (*got == 0) break;
        // Subtracting cannot wrap, since written never exceeds expected_length, while a sum could
        // overflow. With 300000 expected, a full first chunk of 262144 leaves 37856, and a second
        // chunk of 37857 is refused.
        if (*got > expected_length - written) return std::unexpected(download_error());
        const std::span<const std::uint8_t> bytes(buffer.data(), *got);
        sha.update(bytes);
        if (auto put = output->write_all(bytes); !put) return std::unexpected(write_error(put.error()));
        written += *got;
    }
    if (auto flushed = output->flush(); !flushed) return std::unexpected(write_error(flushed.error()));
    // Too much output was refused in the loop, so only a short result fails here. An empty
    // download decodes to 0 bytes and passes only when 0 were expected.
    if (written != expected_length) return std::unexpected(download_error());
    // Closed explicitly so that an error reported at closing fails the job before a digest is
    // returned.
    if (auto closed = output->close(); !closed) return std::unexpected(write_error(closed.error()));
    return crypto::to_hex(sha.finish());
}

Result<std::string> decode_zstd_blocking(GameRoot root, std::string download, std::string decoded,
                                         std::uint64_t expected_length, PauseGate pause) noexcept {
    if (!root) return std::unexpected(read_error());
    // The function is noexcept, so an exception that got past this block would end the process.
    try {
        return decode_zstd_object(*root, download, decoded, expected_length, std::move(pause));
    } catch (...) {
        platform::log::caught(kLogDomain, "decode_zstd_blocking");
        return std::unexpected(read_error());
    }
}

}  // namespace marlin::updater
