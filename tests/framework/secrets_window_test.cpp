// The real window on a page that signs in: once the page's call has been
// answered and the window is gone, the password it carried is left only in
// the web engine's own buffers, never in one of the window's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core/models/secret_text.hpp"
#include "page_window.hpp"
#include "support/heap_search.hpp"
#include "support/temp_folder.hpp"

namespace marlin::generated {
const config::EmbeddedAssetTable& secret_fixture();
}  // namespace marlin::generated

namespace marlin {
namespace {

// The engine keeps, in memory of its own allocator that it frees without
// zeroing, three copies of each message a page posts: two of the script
// engine's strings that the message arrives as in this process, and the
// serialized form it crossed from the page's process in. Out of reach from
// here, they stay until the engine reuses that memory.
constexpr std::size_t kEngineCopies = 3;

TEST(WindowSecrets, ThePagesCallLeavesItsPasswordOnlyInTheWebEnginesBuffers) {
    // The page joins the parts: the whole password is made in its process only.
    const std::string pid = std::to_string(::getpid());
    test_support::MaskedText password;
    password.append("Pw-");
    password.append(pid);
    password.append("-window-marker");
    test_support::TempFolder home;
    test_support::PageRun run;
    run.dispatcher.status = R"({"parts":["Pw-",")" + pid + R"(","-window-marker"]})";
    // As the command does: the password goes into a secret text at once.
    run.dispatcher.also = [](framework::Invocation& invocation) {
        if (invocation.command != "login") return false;
        const json::Value* given = invocation.args.find("password");
        const models::SecretText secret(given != nullptr && given->is_string() ? std::string_view(*given->get_string())
                                                                               : std::string_view());
        invocation.responder.resolve(R"({"twoFactorRequired":false})");
        return true;
    };
    test_support::run_page(generated::secret_fixture(), home / "data", home / "cache", run);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.dispatcher.reports["answer"], R"({"twoFactorRequired":false})");

    const auto copies = test_support::find_copies(password);
    EXPECT_LE(copies.size(), kEngineCopies) << test_support::describe(copies);
}

}  // namespace
}  // namespace marlin
