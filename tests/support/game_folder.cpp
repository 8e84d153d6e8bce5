/*
 * Builds a temporary game folder for a test and removes it with everything inside on destruction.
 * Paths are taken relative to its root, and the functions that make files and links create missing
 * parent folders first.
 */
#include "game_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace marlin::test_support {
namespace {

void make_parent(const std::filesystem::path& file) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
}

}  // namespace

GameFolder::GameFolder() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/marlin-game-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

GameFolder::~GameFolder() {
    // Failures are swallowed here because an exception leaving a destructor would end the test
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string GameFolder::at(std::string_view rel) const { return path_ + "/" + std::string(rel); }

void GameFolder::folder(std::string_view rel) const { std::filesystem::create_directories(at(rel)); }

void GameFolder::file(std::string_view rel, std::string_view content) const {
    const std::filesystem::path target = at(rel);
    make_parent(target);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write test file");
}

std::string GameFolder::sized_file(std::string_view rel, std::size_t size, std::uint32_t seed) const {
    std::string content = pattern_bytes(size, seed);
    file(rel, content);
    return content;
}

// The target is stored as given, not placed under the root; a relative one is resolved from the
// link's own folder.
void GameFolder::link(std::string_view rel, const std::string& target) const {
    const std::filesystem::path where = at(rel);
    make_parent(where);
    std::filesystem::create_symlink(target, where);
}

void GameFolder::hard_link(std::string_view existing, std::string_view rel) const {
    const std::filesystem::path where = at(rel);
    make_parent(where);
    std::filesystem::create_hard_link(at(existing), where);
}

bool GameFolder::exists(std::string_view rel) const {
    std::error_code ignored;
    // Looks at the link itself, so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(at(rel), ignored));
}

// A file that cannot be opened reads as an empty string; exists() tells a missing file from an
// empty one.
std::string GameFolder::read(std::string_view rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string pattern_bytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    // xorshift32: cheap, and never the same block twice in a test file.
    std::uint32_t x = seed == 0 ? 0x9E3779B9u : seed;
    // The same seed gives the same bytes. Zero is replaced above because shifts and xors would
    // keep it zero for ever. Seed 1 becomes 8193, stays so after the right shift, then becomes
    // 270369, whose low byte 0x21 is the first one written.
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}

}  // namespace marlin::test_support
