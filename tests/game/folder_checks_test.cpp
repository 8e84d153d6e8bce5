/*
 * Checks the rules a game folder must meet before it is used, from pure path comparison up to
 * looks at the real file system. paths_overlap is tested on bare strings, while
 * check_folders_independent needs folders that exist, since it sees through links and dot steps to
 * the real place. validate_folder_safe, holds_other_edition and is_reparse_point each run on a
 * fresh temporary tree. Where a test is a table, text from the row is printed with a failure.
 */
#include "core/game/folder_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"

namespace marlin::game {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Success and failure both become text, so one table column can expect either.
std::string code_of(const Result<void>& result) { return result ? "ok" : std::string(code_text(result.error().code)); }

TEST(PathsOverlap, ComparesWholeComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool overlap;
    };
    // "/games/a" and "/games/ab" share their first characters but not a whole component, so they
    // are apart. A trailing slash adds no component, and the root contains any absolute path.
    const Case cases[] = {
        {"/games/a", "/games/a", true},      {"/games/a", "/games/a/b", true}, {"/games/a/b", "/games/a", true},
        {"/games/a", "/games/ab", false},    {"/games/ab", "/games/a", false}, {"/games/a/", "/games/a", true},
        {"/games/a/", "/games/ab/", false},  {"/games/a", "/games/b", false},  {"/", "/games/a", true},
        {"/games/a/b", "/games/a/c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(paths_overlap(c.a, c.b), c.overlap) << c.a << " vs " << c.b;
}

// Two editions' folders side by side, plus links to them.
class TwoFolders : public ::testing::Test {
protected:
    // "a" is a text prefix of "ab", so a comparison by characters would wrongly join the siblings.
    // The links give each of them a second name.
    TwoFolders() {
        fs::create_directories(tmp / "a" / "inner");
        fs::create_directories(tmp / "ab");
        fs::create_directory_symlink(tmp / "a", tmp / "link-to-a");
        fs::create_directory_symlink(tmp / "ab", tmp / "link-to-ab");
    }
    TempFolder tmp;
};

TEST_F(TwoFolders, IndependenceOfRealFolders) {
    struct Case {
        const char* what;
        fs::path a;
        fs::path b;
        const char* code;
    };
    // Both sides must exist to be resolved: a missing one gives GAME_FOLDER_UNSAFE, neither an
    // overlap nor an ok. "a/inner/.." names the folder a itself and so overlaps it.
    const Case cases[] = {
        {"equal", tmp / "a", tmp / "a", "CLIENT_FOLDER_OVERLAP"},
        {"b inside a", tmp / "a", tmp / "a" / "inner", "CLIENT_FOLDER_OVERLAP"},
        {"a inside b", tmp / "a" / "inner", tmp / "a", "CLIENT_FOLDER_OVERLAP"},
        {"siblings with a common prefix", tmp / "a", tmp / "ab", "ok"},
        {"trailing slash", tmp.path() / "a/", tmp / "a" / "inner", "CLIENT_FOLDER_OVERLAP"},
        {"trailing slash on a sibling", tmp.path() / "ab/", tmp / "a", "ok"},
        {"dot steps", tmp.path() / "a/inner/..", tmp / "a", "CLIENT_FOLDER_OVERLAP"},
        {"a link to the same folder", tmp / "link-to-a", tmp / "a", "CLIENT_FOLDER_OVERLAP"},
        {"inside through a link", tmp / "link-to-a" / "inner", tmp / "a", "CLIENT_FOLDER_OVERLAP"},
        {"a link to the sibling", tmp / "link-to-ab", tmp / "a", "ok"},
        {"a missing", tmp / "missing", tmp / "a", "GAME_FOLDER_UNSAFE"},
        {"b missing", tmp / "a", tmp / "missing", "GAME_FOLDER_UNSAFE"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of(check_folders_independent(c.a, c.b)), c.code) << c.what;
}

TEST(ValidateFolderSafe, AnExistingFolderGivesItsCanonicalPath) {
    TempFolder tmp;
    fs::create_directories(tmp / "games" / "empty");
    fs::create_directory_symlink(tmp.path(), tmp / "via");
    const fs::path canonical = fs::canonical(tmp / "games" / "empty");

    // A link in the middle of the path is followed. The step x does not exist, so it has to cancel
    // against the dots after it as text; walking through it on disk would fail.
    for (const fs::path& given : {tmp / "games" / "empty", tmp / "via" / "games" / "empty", tmp.path() / "games/empty/",
                                  tmp.path() / "games/./x/../empty"}) {
        const auto result = validate_folder_safe(given);
        ASSERT_TRUE(result.has_value()) << given;
        EXPECT_EQ(*result, canonical) << given;
    }
}

TEST(ValidateFolderSafe, RefusesWhatIsNotAPlainFolder) {
    TempFolder tmp;
    fs::create_directories(tmp / "games");
    tmp.write("file", "x");
    fs::create_directory_symlink(tmp / "games", tmp / "link");
    struct Case {
        const char* what;
        fs::path folder;
    };
    // A link is refused when it is the last component, even with a slash after it, which on POSIX
    // makes a plain lookup follow the link and see a folder.
    const Case cases[] = {
        {"missing", tmp / "missing"},
        {"a file", tmp / "file"},
        {"a link to a folder", tmp / "link"},
        {"a link with a trailing slash", tmp.path() / "link/"},
        {"relative", "games"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const auto result = validate_folder_safe(c.folder);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().code, Code::GAME_FOLDER_UNSAFE) << c.what;
    }
}

TEST(HoldsOtherEdition, LooksForTheOtherLayoutsExecutable) {
    TempFolder tmp;
    tmp.write("k208/system_en/l2.exe", "x");
    tmp.write("k740/system/l2.exe", "x");
    // A folder that carries the executable's name counts as well: the name being taken is enough.
    fs::create_directories(tmp / "folder-named/system/l2.exe");
    fs::create_directories(tmp / "empty");

    // The flag names the edition asking, not the one looked for: false stands for the system_en
    // layout, so the other executable is under system.
    EXPECT_EQ(other_edition_executable(false), "system/l2.exe");
    EXPECT_EQ(other_edition_executable(true), "system_en/l2.exe");
    EXPECT_TRUE(holds_other_edition(tmp / "k740", false));
    EXPECT_TRUE(holds_other_edition(tmp / "k208", true));
    EXPECT_TRUE(holds_other_edition(tmp / "folder-named", false));
    EXPECT_FALSE(holds_other_edition(tmp / "k208", false));
    EXPECT_FALSE(holds_other_edition(tmp / "k740", true));
    EXPECT_FALSE(holds_other_edition(tmp / "empty", false));
}

TEST(IsReparsePoint, ALinkIsOneAndAMissingPathFails) {
    TempFolder tmp;
    fs::create_directories(tmp / "folder");
    tmp.write("file", "x");
    fs::create_directory_symlink(tmp / "folder", tmp / "link");
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");

    EXPECT_EQ(is_reparse_point(tmp / "folder"), Result<bool>(false));
    EXPECT_EQ(is_reparse_point(tmp / "file"), Result<bool>(false));
    EXPECT_EQ(is_reparse_point(tmp / "link"), Result<bool>(true));
    // The link itself is examined, not its target, so one that leads nowhere still answers true,
    // while a path with no entry at all is an error.
    EXPECT_EQ(is_reparse_point(tmp / "dangling"), Result<bool>(true));
    const auto missing = is_reparse_point(tmp / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, Code::GAME_FOLDER_INVALID);
}

}  // namespace
}  // namespace marlin::game
