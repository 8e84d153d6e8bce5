// Reading the largest manifest the update channel allows (100,000 files,
// at most 16 MiB) with the manifest reader, against the reader it replaced
// (a token tape from nlohmann's SAX parser, then the same record reading;
// kept as the lexer's reference) and nlohmann::json::parse of the same
// bytes in the same run: wall time and peak heap of each.
//
// Heap use is counted by the global operator new/delete below, so every
// allocation of both readers (and of the library under them) is seen.
//
//   bench_manifest_parse [repetitions]     (default 7; best and median shown)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/heap_count.hpp"
#include "core/json/tape.hpp"
#include "core/models/manifest_records.hpp"

namespace {

// ---------------------------------------------------------------- the manifest

class Random {
public:
    // SplitMix64: the state steps by a fixed odd constant and the shifts and multiplications
    // scramble a copy of it. Unsigned wrap-around is intended, and the output depends on nothing
    // but the seed and the number of calls so far.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must not be 0, since the remainder would divide by zero.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    // A fixed seed makes every run build the same manifest, byte for byte, so figures from
    // different runs describe the same input.
    std::uint64_t state_ = 20241102;
};

// Four 64-bit words of 16 hex digits each give the 64 digits of a SHA-256, quotes included. Digits
// come out lowest first: a word ending in 0x1F starts with "f1". The value is random and is not
// the hash of any content.
void append_digest(std::string& out, Random& random) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (int word = 0; word < 4; ++word) {
        std::uint64_t v = random.next();
        for (int i = 0; i < 16; ++i, v >>= 4) out += kHex[v & 0xF];
    }
    out += '"';
}

void append_number(std::string& out, std::uint64_t n) { out += std::to_string(n); }

// A game client's shape: a few big archives, many textures, maps, meshes,
// sounds and localised texts; one entry in five has a compressed object,
// one in twenty-five a low-spec form.
std::string make_manifest(std::size_t files) {
    struct Folder {
        const char* path;
        const char* prefix;
        const char* extension;
        // Exclusive upper bound of the drawn size; it must stay above 0 because it is passed to
        // below().
        std::uint64_t max_size;
    };
    static constexpr Folder kFolders[] = {
        {"textures", "T_", ".utx", 180'000'000},
        {"textures/Interface", "UI_", ".utx", 20'000'000},
        {"maps", "", ".unr", 90'000'000},
        {"staticmeshes", "SM_", ".usx", 60'000'000},
        {"animations", "Anim_", ".ukx", 70'000'000},
        {"sounds", "Snd_", ".uax", 30'000'000},
        {"music", "Track_", ".ogg", 12'000'000},
        {"system", "", ".u", 8'000'000},
        {"system/l2text", "npcstring-", ".dat", 4'000'000},
        {"system/es/voice", "VO_", ".uax", 2'000'000},
    };
    static constexpr const char* kWords[] = {
        "Aden", "Giran", "Oren",    "Dion",   "Gludio", "Heine",  "Rune",  "Goddard", "Schuttgart", "Ivory",   "Elven",
        "Dark", "Orc",   "Dwarven", "Kamael", "Dragon", "Valley", "Tower", "Forest",  "Cave",       "Crystal", "Ruins"};
    // All draws come from this one generator, so adding, removing or reordering a draw changes
    // every later entry and the manifest's length.
    Random random;
    std::string out;
    out.reserve(16u * 1024 * 1024);
    out += R"({"version":"2024.11.02-r3","created_at":"2024-11-02T10:15:00Z","files":[)";
    for (std::size_t i = 0; i < files; ++i) {
        // The comma goes before every entry but the first, because JSON allows none after the
        // last.
        if (i != 0) out += ',';
        const Folder& f = kFolders[random.below(std::size(kFolders))];
        out += R"({"path":")";
        out += f.path;
        out += '/';
        out += f.prefix;
        out += kWords[random.below(std::size(kWords))];
        out += '_';
        out += kWords[random.below(std::size(kWords))];
        out += '_';
        // The index keeps paths unique where folder and words repeat, as in
        // "textures/T_Aden_Giran_17.utx".
        append_number(out, i);
        out += f.extension;
        out += R"(","size":)";
        const std::uint64_t size = random.below(f.max_size);
        append_number(out, size);
        out += R"(,"sha256":)";
        append_digest(out, random);
        if (i % 5 == 0) {
            out += R"(,"zstd":{"size":)";
            // The + 1 keeps the compressed size above zero even for a drawn size of 0: 0 gives 1,
            // 10 gives 4.
            append_number(out, size / 3 + 1);
            out += R"(,"sha256":)";
            append_digest(out, random);
            out += '}';
        }
        // Multiples of 25 are also multiples of 5, so each entry with a low form has a compressed
        // object of its own too. With 100,000 files that is 20,000 compressed objects and 4,000
        // low forms.
        if (i % 25 == 0) {
            out += R"(,"low":{"size":)";
            append_number(out, size / 4);
            out += R"(,"sha256":)";
            append_digest(out, random);
            // Reached only for multiples of 25, so every second low form gets a compressed object,
            // starting with entry 0.
            if (i % 50 == 0) {
                out += R"(,"zstd":{"size":)";
                append_number(out, size / 9 + 1);
                out += R"(,"sha256":)";
                append_digest(out, random);
                out += '}';
            }
            out += '}';
        }
        out += '}';
    }
    out += R"(],"exclusions":["system/*.ini","system/WindowsInfo.ini","screenshots/**","replay/**","**/*.log"],)";
    out += R"("obsolete":[)";
    for (std::size_t i = 0; i < 500; ++i) {
        if (i != 0) out += ',';
        // No folder in the table above is "system/retired", so no path is both listed as a file
        // and obsolete.
        out += R"("system/retired/Old_)";
        append_number(out, i);
        out += R"(.u")";
    }
    out += "]}";
    return out;
}

// ---------------------------------------------------------------- measuring

struct Measured {
    std::size_t peak = 0;
    std::size_t retained = 0;  // held by the result
    std::size_t allocations = 0;
    std::vector<double> ms;

    // Needs at least one time in ms; measure() always records one.
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const {
        // Sorts a copy, so ms keeps the order of the runs. With an even number of runs this is the
        // upper of the two middle values: for 4 runs, the third smallest.
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// One run measures heap (result alive until counted), the others time.
template <class Parse>
Measured measure(int repetitions, Parse parse) {
    Measured m;
    {
        // The phase must begin before the parse and be read while the result still lives;
        // otherwise retained would miss what the result holds. The block then frees the result
        // before the timed runs start.
        HeapPhase heap;
        const auto t0 = Clock::now();
        auto result = parse();
        m.ms.push_back(elapsed_ms(t0));
        m.peak = heap.peak();
        m.retained = heap.live();
        m.allocations = heap.allocations();
    }
    // Starts at 1 because the heap run above has already recorded its time; with one repetition
    // that is the only one.
    for (int i = 1; i < repetitions; ++i) {
        const auto t0 = Clock::now();
        auto result = parse();
        // The time is taken before the result goes out of scope, so freeing the result is not part
        // of it.
        m.ms.push_back(elapsed_ms(t0));
    }
    return m;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void report(const char* name, const Measured& m, std::size_t input) {
    std::printf(
        "%-26s best %8.1f ms  median %8.1f ms  peak heap %7.1f MiB (%4.2fx input)  result %7.1f MiB  "
        "%9zu allocations\n",
        name, m.best(), m.median(), mib(m.peak), static_cast<double>(m.peak) / static_cast<double>(input),
        mib(m.retained), m.allocations);
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the max raises that or a negative count to
    // 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    constexpr std::size_t kFiles = 100'000;
    constexpr std::size_t kLimit = 16u * 1024 * 1024;

    const std::string bytes = make_manifest(kFiles);
    std::printf("manifest: %zu files, %zu bytes (%.2f MiB; limit %.0f MiB)%s\n", kFiles, bytes.size(),
                mib(bytes.size()), mib(kLimit), bytes.size() > kLimit ? "  ** over the limit **" : "");

    std::size_t nlohmann_files = 0;
    const Measured baseline = measure(repetitions, [&] {
        auto doc = nlohmann::json::parse(bytes.begin(), bytes.end());
        // The count leaves through a captured variable because the lambda returns the whole
        // document, which measure() keeps alive for the heap count. A missing "files" key would
        // count as 0 and fail the check below.
        nlohmann_files = doc["files"].size();
        return doc;
    });

    std::size_t sax_files = 0;
    bool ok = true;
    const Measured sax = measure(repetitions, [&] {
        // The tape is local to the lambda, so it adds to the peak but not to the retained heap,
        // and freeing it falls within the measured time.
        auto doc = marlin::json::detail::parse_with_sax(bytes);
        // The second arm names its Expected type so that both arms agree; it carries the parse
        // error on.
        auto manifest = doc ? doc->root().read<marlin::models::Manifest>()
                            : marlin::json::Expected<marlin::models::Manifest>(std::unexpected(doc.error()));
        // One failed run clears ok for good, whereas the file count is overwritten by each run.
        ok = ok && manifest.has_value();
        sax_files = manifest ? manifest->files.size() : 0;
        return manifest;
    });

    std::size_t our_files = 0;
    const Measured ours = measure(repetitions, [&] {
        auto manifest = marlin::models::Manifest::deserialize(bytes);
        ok = ok && manifest.has_value();
        our_files = manifest ? manifest->files.size() : 0;
        return manifest;
    });

    // The part of the reader's peak that is its token tape, not its result.
    const Measured tape = measure(1, [&] { return marlin::json::Document::parse_borrowing(bytes); });

    // Checked before any figure is printed, so a reader that failed or lost entries is never
    // reported as fast.
    if (!ok || our_files != kFiles || sax_files != kFiles || nlohmann_files != kFiles) {
        std::printf("read failed: manifest reader %zu files, SAX tape reader %zu, nlohmann %zu files\n", our_files,
                    sax_files, nlohmann_files);
        return 1;
    }

    report("nlohmann::json::parse", baseline, bytes.size());
    report("SAX tape reader", sax, bytes.size());
    report("Manifest::deserialize", ours, bytes.size());
    report("  token tape alone", tape, bytes.size());
    std::printf("ratio Manifest::deserialize / nlohmann: time %.2f (median); peak heap %.2f\n",
                ours.median() / baseline.median(), static_cast<double>(ours.peak) / static_cast<double>(baseline.peak));
    // The older reader's time is on top, so 3 means the manifest reader takes a third of it; in
    // the ratio printed above, smaller is better.
    const double speed_up = sax.median() / ours.median();
    std::printf("speed-up over the SAX tape reader %.2fx (median; goal >= 3)  %.0f MB/s against %.0f MB/s\n", speed_up,
                static_cast<double>(bytes.size()) / 1e3 / ours.median(),
                static_cast<double>(bytes.size()) / 1e3 / sax.median());
    std::printf("peak heap of the reader %.2fx the manifest (the result alone %.2fx)\n",
                static_cast<double>(ours.peak) / static_cast<double>(bytes.size()),
                static_cast<double>(ours.retained) / static_cast<double>(bytes.size()));
    // The goal is only printed; missing it does not change the exit status.
    return 0;
}
