// The real window on pages that try it from a child frame and with links:
// only the top document's bridge reaches the core, only a link the player
// clicks in the top document opens the browser, and the view's profile
// folders are the user's alone after a start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/config/embedded_assets.hpp"
#include "page_window.hpp"
#include "support/file_mode.hpp"
#include "support/temp_folder.hpp"

namespace marlin::generated {
const config::EmbeddedAssetTable& frame_fixture();
}  // namespace marlin::generated

namespace marlin {
namespace {

namespace fs = std::filesystem;
using test_support::PageRun;
using test_support::run_page;

TEST(WindowFrames, OnlyTheTopDocumentReachesTheCoreAndOnlyThePlayersClickThereOpensALink) {
    test_support::TempFolder home;
    PageRun run;
    run_page(generated::frame_fixture(), home / "data", home / "cache", run);
    EXPECT_EQ(run.code, 0);

    const std::map<std::string, std::string> expected = {
        {"top bridge", R"({"ok":{"probe":1}})"},
        // No script of a page, in the top document or in a frame, has a
        // channel to the core: the messages below never came.
        {"top channel", R"("no channel")"},
        {"frame bridge", R"("undefined")"},
        {"frame channel", R"("no channel")"},
        {"clicks", R"({"top":[false,true],"frame":[false,true]})"},
        {"location", R"("marlin://localhost/index.html")"},
        {"done", "true"},
    };
    EXPECT_EQ(run.dispatcher.reports, expected);
    // The script's clicks in both documents and the player's click in the
    // frame open nothing; the player's click in the top document does.
    EXPECT_EQ(run.opener.opened(), std::vector<std::string>{"https://example.invalid/top"});
}

TEST(WebsiteData, AfterAStartTheViewsProfileFoldersAreTheUsersOnly) {
    test_support::TempFolder home;
    // A profile left by an earlier launcher, open to every user, with a
    // link to a file elsewhere; no cache folder yet.
    const fs::path application = home / "data/com.l2marlin.launcher";
    home.write("data/com.l2marlin.launcher/webview/hsts-storage.sqlite", "hosts");
    home.write("data/com.l2marlin.launcher/webview/storage/origins", "x");
    const fs::path outside = home.write("elsewhere.txt", "not the profile's");
    fs::create_symlink(outside, application / "webview/link");
    for (const fs::path& p : {application, application / "webview", application / "webview/storage"}) {
        fs::permissions(p, fs::perms(0755));
    }
    for (const fs::path& p :
         {application / "webview/hsts-storage.sqlite", application / "webview/storage/origins", outside}) {
        fs::permissions(p, fs::perms(0644));
    }

    PageRun run;
    run_page(generated::frame_fixture(), home / "data", home / "cache/deeper", run);
    EXPECT_EQ(run.code, 0);

    using test_support::file_mode;
    for (const fs::path& folder : {application, application / "webview", home / "cache/deeper/com.l2marlin.launcher",
                                   home / "cache/deeper/com.l2marlin.launcher/webview", home / "cache/deeper",
                                   application / "webview/storage"}) {
        EXPECT_EQ(file_mode(folder), 0700u) << folder;
    }
    EXPECT_EQ(file_mode(application / "webview/hsts-storage.sqlite"), 0600u);
    EXPECT_EQ(file_mode(application / "webview/storage/origins"), 0600u);
    EXPECT_EQ(file_mode(outside), 0644u);
}

}  // namespace
}  // namespace marlin
