// The verification cache's record, over any bytes: the first byte sets how
// many bytes the piece-by-piece reader gets at a time, the rest is the
// file. What that reader gives (with the files kept or handed out one by
// one) is what the whole-text reader gives, and a record written out reads
// back as itself by both (in the one format records are written in).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/json/plain_reader.hpp"
#include "core/models/cache_records.hpp"
#include "core/updater/verification_cache.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using namespace marlin;

// The bytes in reads of at most `step` each.
class Pieces final : public json::PlainSource {
public:
    Pieces(std::string_view bytes, std::size_t step) noexcept : bytes_(bytes), step_(step) {}

    std::size_t read(char* into, std::size_t room) override {
        const std::size_t n = std::min({room, step_, bytes_.size()});
        std::memcpy(into, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t step_;
};

void check_plain(std::string_view bytes, std::size_t chunk, const json::Expected<models::CacheRecord>& whole) {
    Pieces kept_pieces(bytes, chunk);
    const auto kept = models::CacheRecord::read_plain(kept_pieces, chunk);
    if (kept && (!whole || !(*kept == *whole))) std::abort();

    models::CachedFiles handed;
    Pieces handed_pieces(bytes, chunk);
    auto without_files = models::CacheRecord::read_plain(
        handed_pieces,
        [&](std::string_view path, const models::Cached& cached) {
            handed.insert_or_assign(std::string(path), cached);
        },
        chunk);
    if (without_files.has_value() != kept.has_value()) std::abort();
    if (without_files) {
        without_files->files = std::move(handed);
        if (!(*without_files == *kept)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t chunk = 1 + input.byte() % 64;
    const std::string_view bytes = input.rest();

    const auto whole = models::CacheRecord::deserialize(bytes);
    check_plain(bytes, chunk, whole);
    if (!whole) return 0;

    // Written, a record always says the one format it is written in.
    models::CacheRecord expected = *whole;
    expected.format = models::CacheRecord::kCurrentFormat;
    const std::string written = json::to_bytes(*whole);
    const auto again = models::CacheRecord::deserialize(written);
    if (!again || !(*again == expected)) std::abort();
    check_plain(written, chunk, again);

    (void)updater::accept_cache_record(models::CacheRecord(*whole), whole->installation, whole->root_created);
    return 0;
}
