/*
 * Makes a uniquely named directory under the system's temporary path, writes test files into it,
 * and deletes the whole tree on destruction. Creating the folder and writing files throw on
 * failure, while the destructor passes an error code that it ignores, so cleanup raises no
 * filesystem error.
 */
#include "temp_folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace marlin::test_support {

TempFolder::TempFolder() {
    // mkdtemp replaces the trailing X's in place, so it needs a writable buffer, and path_ is
    // taken from that buffer after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "marlin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Tests may leave folders without write permission behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(std::string_view name, std::string_view content) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream in a failed state, so this check covers opening as well as
    // writing.
    if (!out) throw std::runtime_error("cannot write test file");
    return file;
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
    // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace marlin::test_support
