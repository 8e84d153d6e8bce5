/*
 * Checks the list of files a client needs in each of two layouts, and the check that turns a game
 * folder into a start record or an error. ClientFolder builds a complete client from that same
 * list. The failure cases then spoil one thing, or name another folder or layout, and expect one
 * and the same error code.
 */
#include "core/game/launches/client_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace marlin::launches {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Pins the sizes and some names as literals. The other tests build their clients from the same
// function, so they would follow a wrong list without noticing.
TEST(RequiredClientFiles, ListsByLayout) {
    const auto system = required_client_files(true);
    ASSERT_EQ(system.size(), 11u);
    EXPECT_EQ(system.front(), "system/l2.exe");
    // The same position is spelled l2.ini here and L2.ini in the other layout. The check compares
    // names exactly, so the two spellings must not be unified.
    EXPECT_EQ(system[5], "system/l2.ini");
    EXPECT_EQ(system.back(), "system/interlude-native-dat.flag");

    const auto system_en = required_client_files(false);
    ASSERT_EQ(system_en.size(), 8u);
    EXPECT_EQ(system_en.front(), "system_en/l2.exe");
    EXPECT_EQ(system_en[5], "system_en/L2.ini");
    EXPECT_EQ(system_en.back(), "system_en/MarlinDsetupOriginal.dll");
}

// A complete client of one layout in a temporary folder.
class ClientFolder {
public:
    explicit ClientFolder(bool system_layout) : system_layout_(system_layout) {
        for (const std::string_view path : required_client_files(system_layout)) {
            // The content must not be empty, since an empty file is itself a fault.
            tmp_.write(std::string("game/") + std::string(path), "data");
        }
    }
    fs::path game() const { return tmp_ / "game"; }
    // The parent of the game folder. Things moved here leave the checked folder but stay on the
    // same file system, so a plain rename is enough.
    fs::path outside() const { return tmp_.path(); }
    const TempFolder& tmp() const { return tmp_; }
    bool system_layout() const { return system_layout_; }

private:
    TempFolder tmp_;
    bool system_layout_;
};

TEST(CheckClientFiles, AFullClientGivesItsStartRecord) {
    for (const bool system_layout : {true, false}) {
        ClientFolder client(system_layout);
        const auto files = check_client_files(system_layout, client.game());
        ASSERT_TRUE(files.has_value()) << system_layout;
        // The temporary folder may itself lie below a link, and the record holds resolved paths,
        // so the expected ones are resolved too.
        const fs::path root = fs::canonical(client.game());
        const fs::path sub = root / (system_layout ? "system" : "system_en");
        EXPECT_EQ(files->game_folder, root);
        EXPECT_EQ(files->working_folder, sub);
        EXPECT_EQ(files->executable, sub / "l2.exe");
        const auto list = required_client_files(system_layout);
        EXPECT_EQ(files->required_files, std::vector<std::string_view>(list.begin(), list.end()));
    }
}

TEST(CheckClientFiles, ALinkAboveTheFolderIsResolved) {
    ClientFolder client(true);
    // The link points to the parent, so via/game reaches the real folder through a linked
    // ancestor. That is accepted and resolved, while a game folder that is itself a link is
    // refused below.
    fs::create_directory_symlink(client.outside(), client.tmp() / "via");
    const auto files = check_client_files(true, client.tmp() / "via" / "game");
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->game_folder, fs::canonical(client.game()));
}

TEST(CheckClientFiles, EveryFaultIsGameFolderInvalid) {
    struct Case {
        std::string_view what;
        bool system_layout;
        // Changes the client; returns the folder to check.
        std::function<fs::path(const ClientFolder&)> spoil;
    };
    const Case cases[] = {
        {"relative folder", true, [](const ClientFolder&) { return fs::path("game"); }},
        {"missing folder", true, [](const ClientFolder& c) { return c.outside() / "nowhere"; }},
        {"a file as the folder", true, [](const ClientFolder& c) { return c.game() / "system" / "l2.exe"; }},
        {"the folder is a link", true,
         [](const ClientFolder& c) {
             // The target is a complete client, so the link is the only thing wrong.
             fs::create_directory_symlink(c.game(), c.outside() / "link");
             return c.outside() / "link";
         }},
        {"missing file", true,
         [](const ClientFolder& c) {
             fs::remove(c.game() / "system" / "MarlinData.pak");
             return c.game();
         }},
        {"empty file", false,
         [](const ClientFolder& c) {
             // Overwrites the file with nothing: it still exists under its right name, but has no
             // content.
             c.tmp().write("game/system_en/Core.dll", "");
             return c.game();
         }},
        {"a folder where a file belongs", true,
         [](const ClientFolder& c) {
             // The file has to go first, because a folder cannot be created under a name that is
             // taken.
             fs::remove(c.game() / "system" / "L2.bin");
             fs::create_directory(c.game() / "system" / "L2.bin");
             return c.game();
         }},
        {"a required file is a link", true,
         [](const ClientFolder& c) {
             const fs::path dll = c.game() / "system" / "Core.dll";
             // The real file is moved out and linked back, so its content is still reachable under
             // the required name. Only its being a link can make the check fail.
             fs::rename(dll, c.outside() / "Core.dll");
             fs::create_symlink(c.outside() / "Core.dll", dll);
             return c.game();
         }},
        {"the system folder is a link", true,
         [](const ClientFolder& c) {
             // Every required file can still be opened through the link, so a check that looked
             // only at the files would accept this client.
             fs::rename(c.game() / "system", c.outside() / "elsewhere");
             fs::create_directory_symlink(c.outside() / "elsewhere", c.game() / "system");
             return c.game();
         }},
        {"the other layout's client", false, [](const ClientFolder& c) { return c.game(); }},
        // Names are exact: "l2.ini" is not the "L2.ini" this layout needs.
        {"case of the initialisation file", false,
         [](const ClientFolder& c) {
             fs::rename(c.game() / "system_en" / "L2.ini", c.game() / "system_en" / "l2.ini");
             return c.game();
         }},
    };
    for (const Case& c : cases) {
        // One case builds the other layout than the one it checks.
        const bool built_layout = c.what == "the other layout's client" ? !c.system_layout : c.system_layout;
        // For that case the folder holds system while the check asks for system_en, so the
        // required files are absent although the client is complete in itself.
        ClientFolder client(built_layout);
        // The returned folder is the one to check. It is not always the game folder, as some cases
        // name a link, a file or a missing path.
        const fs::path folder = c.spoil(client);
        const auto files = check_client_files(c.system_layout, folder);
        ASSERT_FALSE(files.has_value()) << c.what;
        EXPECT_EQ(files.error(), ErrorRecord::from_code("GAME_FOLDER_INVALID")) << c.what;
    }
}

}  // namespace
}  // namespace marlin::launches
