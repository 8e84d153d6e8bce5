// A throw-away folder under /tmp for tests of the confined file layer, with
// helpers to lay out files, folders and links in it.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marlin::confined_test {

class ConfinedTempFolder {
public:
    ConfinedTempFolder() {
        char pattern[] = "/tmp/marlin-confined-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~ConfinedTempFolder() {
        std::error_code ignored;
        // Give back permissions a test took away so that everything goes.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
        std::filesystem::remove_all(path_, ignored);
    }
    ConfinedTempFolder(const ConfinedTempFolder&) = delete;
    ConfinedTempFolder& operator=(const ConfinedTempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string at(std::string_view rel) const { return path_ + "/" + std::string(rel); }

    void folder(std::string_view rel) const { std::filesystem::create_directories(at(rel)); }
    void file(std::string_view rel, std::string_view content = "") const {
        std::ofstream out(at(rel), std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write test file");
    }
    void link(std::string_view rel, const std::string& target) const {
        std::filesystem::create_symlink(target, at(rel));
    }
    void hard_link(std::string_view existing, std::string_view rel) const {
        std::filesystem::create_hard_link(at(existing), at(rel));
    }
    bool exists(std::string_view rel) const {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(at(rel), ignored));
    }
    std::string read(std::string_view rel) const {
        std::ifstream in(at(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

// Runs `check` (returning true on success) where file permissions apply:
// in a child process as "nobody" when the tests run as root, who would
// otherwise pass every permission check.
template <class Check>
void expect_without_privileges(Check check) {
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
            std::_Exit(check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace marlin::confined_test
