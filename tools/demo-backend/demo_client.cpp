#include "demo_client.hpp"

#include <zstd.h>

#include <array>
#include <set>
#include <stdexcept>
#include <string_view>

#include "core/crypto/sha256.hpp"
#include "demo_files.hpp"
#include "game_folder.hpp"

namespace marlin::demo {
namespace {

enum class Delivery { direct, storage };
enum class Form { plain, zstd };

class ClientBuilder {
public:
    // Size and hash of the unpacked file are taken first, because a plain file's bytes are then
    // moved into the object. For a plain file the object's digest equals entry.sha256; for a
    // compressed one it goes into entry.zstd with the packed size.
    void add(std::string path, std::string bytes, Form form, Delivery delivery) {
        models::Entry entry;
        entry.path = std::move(path);
        entry.size = bytes.size();
        entry.sha256 = crypto::sha256_hex(bytes);
        std::string object = form == Form::zstd ? compress(bytes) : std::move(bytes);
        const std::string digest = crypto::sha256_hex(object);
        if (form == Form::zstd) entry.zstd = models::Stored{object.size(), digest};
        client_.manifest.files.push_back(std::move(entry));
        // Two paths with the same bytes share one object.
        if (seen_.insert(digest).second) {
            // The first path with given bytes decides the delivery; a later one with the same
            // bytes adds a manifest entry but no object.
            client_.objects.push_back(ClientObject{digest, std::move(object), delivery == Delivery::storage});
        }
    }

    // Moves the client out, so a builder is good for one call.
    DemoClient finish() {
        // The version follows the content, so a rebuilt stand-in shows as
        // a new client version.
        std::string all;
        // Hashes paths and unpacked contents, so a change of compression or delivery alone keeps
        // the version.
        for (const models::Entry& e : client_.manifest.files) all += e.path + "\n" + e.sha256 + "\n";
        client_.manifest.version = "demo-" + crypto::sha256_hex(all).substr(0, 12);
        // A fixed time, so that running init again does not change the manifest.
        client_.manifest.created_at = "2026-01-01T00:00:00Z";
        return std::move(client_);
    }

private:
    static std::string compress(const std::string& bytes) {
        std::string out(ZSTD_compressBound(bytes.size()), '\0');
        // The buffer has the size zstd gives as its worst case, and is cut to the real length
        // afterwards.
        const std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 19);
        if (ZSTD_isError(n)) throw std::runtime_error("zstd compression failed");
        out.resize(n);
        return out;
    }

    DemoClient client_;
    std::set<std::string> seen_;
};

// Lines such as a client's settings and text files hold: compressible.
std::string text_file(std::string_view title, std::size_t lines, std::uint32_t seed) {
    static constexpr std::array<std::string_view, 8> kWords{"Aden",   "Giran", "Oren",     "Dion",
                                                            "Gludio", "Heine", "Innadril", "Schuttgart"};
    std::string out = "; L2 Marlin demo client: " + std::string(title) + "\n[Demo]\n";
    // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same lines on each
    // platform.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < lines; ++i) {
        x = x * 1103515245u + 12345u;
        // The word comes from the upper bits because the low bits of such a generator repeat
        // quickly: the lowest three would cycle every eight lines.
        out += "Entry" + std::to_string(i) + "=" + std::string(kWords[(x >> 16) % kWords.size()]) + " " +
               std::to_string((x >> 8) % 1000) + "\n";
    }
    return out;
}

std::string binary_file(std::size_t size, std::uint32_t seed) { return test_support::pattern_bytes(size, seed); }

// Pads to two digits, so 7 becomes "07" and 42 stays "42".
std::string two_digits(unsigned n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

DemoClient make_client(const std::string& stand_in) {
    ClientBuilder b;
    std::uint32_t seed = 1;
    // Each generated file takes the next seed; l2.ini, the fifth, gets 5. Adding a file in the
    // middle shifts the seeds of those after it, which changes their contents as well as the
    // version.
    const auto next = [&seed] { return seed++; };

    // The files the client layout requires; l2.exe is the stand-in.
    b.add("system/l2.exe", stand_in, Form::plain, Delivery::direct);
    b.add("system/L2.bin", binary_file(192 * 1024, next()), Form::plain, Delivery::storage);
    b.add("system/Core.dll", binary_file(48 * 1024, next()), Form::plain, Delivery::direct);
    b.add("system/Engine.dll", binary_file(96 * 1024, next()), Form::plain, Delivery::storage);
    b.add("system/NWindow.dll", binary_file(32 * 1024, next()), Form::plain, Delivery::direct);
    b.add("system/l2.ini", text_file("l2.ini", 120, next()), Form::zstd, Delivery::direct);
    b.add("system/DSETUP.dll", binary_file(16 * 1024, next()), Form::plain, Delivery::direct);
    b.add("system/DSETUP_original.dll", binary_file(16 * 1024, next()), Form::plain, Delivery::direct);
    b.add("system/DSETUP_client.dll", binary_file(12 * 1024, next()), Form::plain, Delivery::direct);
    b.add("system/MarlinData.pak", binary_file(256 * 1024, next()), Form::plain, Delivery::storage);
    b.add("system/interlude-native-dat.flag", "1\n", Form::plain, Delivery::direct);
    // The stand-in lives 30 s unless told otherwise; a demo game stays up
    // for ten minutes.
    b.add("system/stand-in.mode", "normal lifetime=600\n", Form::plain, Delivery::direct);

    for (unsigned i = 0; i < 40; ++i) {
        const std::string name = "system/demo" + two_digits(i) + ".int";
        // Every fourth text object comes from the storage host as well.
        b.add(name, text_file(name, 60 + i * 5, next()), Form::zstd, i % 4 == 0 ? Delivery::storage : Delivery::direct);
    }
    for (unsigned i = 0; i < 30; ++i) {
        b.add("system/Demo" + two_digits(i) + ".u", binary_file(8 * 1024 + i * 512, next()), Form::plain,
              Delivery::direct);
    }
    for (unsigned x = 17; x < 23; ++x) {
        for (unsigned y = 16; y < 26; ++y) {
            // For x 17 and y 16 this gives maps/17_16.unr: 272 % 7 is 6, so the size is 8 + 6 * 4
            // = 32 KiB, and the even y sends it to the storage host.
            b.add("maps/" + two_digits(x) + "_" + two_digits(y) + ".unr",
                  binary_file(8 * 1024 + (x * y % 7) * 4096, next()), Form::plain,
                  y % 2 == 0 ? Delivery::storage : Delivery::direct);
        }
    }
    static constexpr std::array<std::string_view, 8> kTextures{"Terrain", "Sky",    "Water", "Rock",
                                                               "Foliage", "Castle", "Town",  "Effects"};
    for (unsigned i = 0; i < 80; ++i) {
        // Name and size both follow i % 8: number 9 is T_Sky_09.utx with 8 KiB.
        b.add("textures/T_" + std::string(kTextures[i % kTextures.size()]) + "_" + two_digits(i) + ".utx",
              binary_file(4 * 1024 + (i % 8) * 4096, next()), Form::plain, Delivery::storage);
    }
    for (unsigned i = 0; i < 50; ++i) {
        b.add("sounds/S_Demo" + two_digits(i) + ".uax", binary_file(4 * 1024 + (i % 4) * 3072, next()), Form::plain,
              Delivery::direct);
    }
    for (unsigned i = 0; i < 20; ++i) {
        b.add("music/demo_theme_" + two_digits(i) + ".ogg", binary_file(24 * 1024, next()), Form::plain,
              i % 2 == 0 ? Delivery::storage : Delivery::direct);
    }
    for (unsigned i = 0; i < 30; ++i) {
        b.add("animations/A_Demo" + two_digits(i) + ".ukx", binary_file(8 * 1024, next()), Form::plain,
              Delivery::direct);
    }
    return b.finish();
}

void publish_client(const DemoFolder& folder, const DemoClient& client, const test_support::TestSigningKey& key) {
    std::filesystem::create_directories(folder.objects());
    std::set<std::string> wanted;
    std::string storage;
    for (const ClientObject& o : client.objects) {
        wanted.insert(o.digest);
        const auto file = folder.objects() / o.digest;
        // An object that already has the right bytes is left alone; a missing or altered one is
        // written.
        if (read_if_present(file) != o.bytes) write_file(file, o.bytes);
        if (o.via_storage) storage += o.digest + "\n";
    }
    // Removes objects of an earlier client that this one no longer names.
    for (const auto& entry : std::filesystem::directory_iterator(folder.objects())) {
        if (!wanted.contains(entry.path().filename().string())) std::filesystem::remove(entry.path());
    }
    write_file(folder.storage_list(), storage);
    const test_support::SignedManifest signed_manifest = test_support::sign_manifest(key, client.manifest);
    write_file(folder.signature(), signed_manifest.signature);
    // Written last, when the objects it names and its signature are in place.
    write_file(folder.manifest(), signed_manifest.bytes);
}

}  // namespace marlin::demo
