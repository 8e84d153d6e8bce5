// After a sign-in with a second factor and a sign-out, made through the
// command bridge as the page makes them, against a stand-in launcher API in
// a process of its own: no copy of the password, the code or the access
// token is left anywhere in this process's writable memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "core/config/permissions.hpp"
#include "core/framework/command_bridge.hpp"
#include "core/lib/command_table.hpp"
#include "core/text/wipe.hpp"
#include "lib/shell_harness.hpp"
#include "support/eventually.hpp"
#include "support/forked_session_api.hpp"
#include "support/heap_search.hpp"

namespace marlin {
namespace {

using test_support::MaskedText;

// Texts no other part of the process holds, made here and kept masked.
MaskedText marker_password() {
    MaskedText out;
    out.append("Pw-");
    out.append(std::to_string(::getpid()));
    out.append("-marker-of-the-heap-search");
    return out;
}

MaskedText marker_code() {
    std::string digits = std::to_string(100000 + ::getpid() % 900000);
    return MaskedText::take(digits);
}

// Each stand-in names its tokens after this process, so that no other
// test's tokens are taken for them: "access_<pid>-1" filled with "A" to 43
// characters.
std::string token_tag() { return std::to_string(::getpid()) + "-"; }

MaskedText first_access_token() {
    MaskedText out;
    out.append("access_");
    out.append(token_tag());
    out.append("1");
    while (out.size() < 43) out.append("A");
    return out;
}

class SecretsInMemory : public ::testing::Test {
protected:
    // Sends the page's call text through the bridge and waits for the
    // answer; the text is built around the unmasked secret in place and
    // wiped after.
    framework::Answer call(std::string_view command, std::string_view before, const MaskedText* secret = nullptr,
                           std::string_view after = "") {
        std::string message;
        message.reserve(256);
        message.append(R"({"cmd":")").append(command).append(R"(","args":)").append(before);
        if (secret != nullptr) secret->unmask_into(message);
        message.append(after).append("}");
        auto answer = std::make_shared<std::optional<framework::Answer>>();
        bridge.receive(kMain, message, [answer](framework::Answer a) { *answer = std::move(a); });
        wipe_text(message);
        (void)test_support::eventually([&] {
            harness.executor->run_all();
            return answer->has_value();
        });
        return answer->value_or(framework::Answer{});
    }

    static constexpr framework::Caller kMain{"main", "marlin://localhost/index.html"};
    MaskedText password = marker_password();
    MaskedText code = marker_code();
    MaskedText token = first_access_token();
    // Made here: the server's process has another number.
    std::string tag = token_tag();
    // The server first, before this test starts threads.
    test_support::ForkedSessionApi server{[this] {
        test::FakeSessionApi::Account account;
        account.password = password.unmask();
        account.code = code.unmask();
        account.two_factor = true;
        account.token_tag = tag;
        return account;
    }};
    test_support::ShellHarness harness;
    lib::CommandDispatcher dispatcher{harness.shell};
    framework::EventHub events{harness.executor};
    config::Authority authority = config::program_authority();
    framework::CommandBridge bridge{authority, dispatcher, events, harness.executor};
};

TEST_F(SecretsInMemory, NoCopyIsLeftAfterASignInAndASignOut) {
    harness.shell.settings.api_base = server.base();
    harness.shell.settings.trust_anchors = test::FakeLauncherApi::ca_file();
    ASSERT_TRUE(harness.start().has_value());

    using framework::Answer;
    EXPECT_EQ(call("login", R"({"email":"ana@example.com","remember":false,"password":")", &password, R"("})").body,
              R"({"twoFactorRequired":true})");
    EXPECT_EQ(call("login_2fa", R"({"code":")", &code, R"("})").body, R"({"twoFactorRequired":false})");
    EXPECT_EQ(call("get_me", "{}").kind, Answer::Kind::resolved);
    const auto signed_in_password = test_support::find_copies(password);
    EXPECT_TRUE(signed_in_password.empty())
        << "the password after the sign-in:" << test_support::describe(signed_in_password);
    const auto signed_in_code = test_support::find_copies(code);
    EXPECT_TRUE(signed_in_code.empty()) << "the code after the sign-in:" << test_support::describe(signed_in_code);
    // The session's own copy of the token is the one the launcher needs.
    const auto signed_in_token = test_support::find_copies(token);
    EXPECT_EQ(signed_in_token.size(), 1u) << "the token after the sign-in:" << test_support::describe(signed_in_token);

    EXPECT_EQ(call("logout", "{}").body, "null");
    for (const auto* secret : {&password, &code, &token}) {
        const auto copies = test_support::find_copies(*secret);
        EXPECT_TRUE(copies.empty()) << "after the sign-out:" << test_support::describe(copies);
    }
}

}  // namespace
}  // namespace marlin
