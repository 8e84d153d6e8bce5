// The command table through the dispatcher: names, argument readers,
// answers and the framework's refusals, against services built by setup.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/game_manager.hpp"
#include "core/lib/command_table.hpp"
#include "core/lib/third_party_notices.hpp"
#include "core/updater/updater.hpp"
#include "lib/command_fixture.hpp"
#include "lib/shell_harness.hpp"

namespace marlin {
namespace {

using framework::Answer;
using test_support::resolved;
using test_support::ShellHarness;

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(harness.start().has_value()); }
    ShellHarness harness;
};

// Builds an expected answer, so a comparison covers the refusal's text as well as its kind. It is
// not the predicate of the same name in the command fixture, which takes a call and ignores the
// text.
Answer refused(std::string text) { return {Answer::Kind::refused, std::move(text)}; }

// The code of a rejection, which is an error record.
std::string rejected_code(const test_support::Call& call) {
    // A missing answer is caught here too, so the body is never read from an empty optional. The
    // marker text makes a failed comparison say what went wrong.
    if (!call.answer || call.answer->kind != Answer::Kind::rejected) return "(not rejected)";
    auto value = json::parse_value(call.answer->body);
    const auto* code = value ? value->find("code") : nullptr;
    // A body that does not parse, or has no text under "code", gives "?", which matches none of
    // the expected codes.
    return code && code->is_string() ? std::string(code->get_string()->data(), code->get_string()->size()) : "?";
}

// Checks the table from both sides: the names in it are handled and answered, and near misses are
// not.
TEST_F(Dispatcher, EveryNameOfTheTableIsHandledAndNoOther) {
    std::set<std::string_view> names;
    for (const auto& entry : lib::command_table()) names.insert(entry.name);
    // The set merges duplicates, so a name entered twice would lower the count. Adding or removing
    // a command means changing this number.
    EXPECT_EQ(names.size(), 35u);
    // Without arguments each one answers: a refusal for a missing argument,
    // or its body's answer.
    for (std::string_view name : names) {
        auto call = harness.call(name);
        EXPECT_TRUE(call.handled) << name;
        EXPECT_TRUE(call.answer.has_value()) << name;
    }
    // Names are matched exactly: a capital letter, a trailing space or an empty name is enough to
    // miss. An unknown name gets no answer at all, not even a refusal.
    for (std::string_view unknown : {"Launch_status", "launch_status ", "", "plugin:event|listen", "tray_play_last"}) {
        auto call = harness.call(unknown);
        EXPECT_FALSE(call.handled) << unknown;
        EXPECT_FALSE(call.answer.has_value()) << unknown;
    }
}

// Compares the table's sync entries with a fixed list, then calls some of them to see that the
// mode is honoured.
TEST_F(Dispatcher, TheSevenShortCommandsAnswerBeforeTheDispatcherReturns) {
    std::set<std::string_view> sync;
    for (const auto& entry : lib::command_table()) {
        if (entry.mode == lib::CommandMode::sync) sync.insert(entry.name);
    }
    const std::set<std::string_view> expected{
        "open_web",     "open_news",    "launcher_update_status", "set_start_with_windows", "third_party_licenses",
        "pause_update", "launch_status"};
    // Set equality fails both for a command that became sync and for one that stopped being so.
    EXPECT_EQ(sync, expected);
    // Five of the seven are called; open_web and set_start_with_windows are checked by their table
    // entry alone.
    for (auto [name, args] :
         std::initializer_list<std::pair<std::string_view, std::string_view>>{{"launch_status", "{}"},
                                                                              {"pause_update", R"({"paused":true})"},
                                                                              {"launcher_update_status", "{}"},
                                                                              {"open_news", R"({"slug":"a-b"})"},
                                                                              {"third_party_licenses", "{}"}}) {
        auto call = harness.call(name, args);
        EXPECT_TRUE(call.answered_at_return) << name;
    }
}

// One call and the whole refusal text it must give, compared without trimming or pattern.
struct RefusalCase {
    std::string_view command;
    std::string_view args;
    std::string_view text;
};

TEST_F(Dispatcher, ArgumentsThatCannotBeReadAreRefusedWithThePlainText) {
    // The wording tells two faults apart. A value of the wrong type is "expected a boolean", while
    // a missing or null one is "a boolean is required": {"close":"true"} gives the first, {} and
    // {"close":null} the second. Arguments that may be left out say "or null". Nothing is
    // converted, so neither the text "true" nor the number 1 passes as a boolean.
    const RefusalCase cases[] = {
        {"set_close_on_play", R"({"close":"true"})",
         R"(invalid argument "close" of set_close_on_play: expected a boolean)"},
        {"set_close_on_play", "{}", R"(invalid argument "close" of set_close_on_play: a boolean is required)"},
        {"set_close_on_play", R"({"close":null})",
         R"(invalid argument "close" of set_close_on_play: a boolean is required)"},
        {"set_low_spec_textures", R"({"low":1})",
         R"(invalid argument "low" of set_low_spec_textures: expected a boolean)"},
        {"play", R"({"gameAccountId":null})", R"(invalid argument "gameAccountId" of play: a text is required)"},
        {"get_news_image", R"({"slug":7})", R"(invalid argument "slug" of get_news_image: expected a text)"},
        {"login", R"({"email":"a@b.c","password":"x"})",
         R"(invalid argument "remember" of login: a boolean is required)"},
        {"login_2fa", R"({"code":123456})", R"(invalid argument "code" of login_2fa: expected a text or null)"},
        {"test_client_update", R"({"full":false,"assess":"no"})",
         R"(invalid argument "assess" of test_client_update: expected a boolean or null)"},
        {"test_client_play", R"({"gameAccountId":false})",
         R"(invalid argument "gameAccountId" of test_client_play: expected a text or null)"},
    };
    // The last two rows name commands that need a session, yet nobody is signed in: arguments are
    // read before the session is checked.
    for (const auto& c : cases) {
        auto call = harness.call(c.command, c.args);
        ASSERT_TRUE(call.handled) << c.command;
        EXPECT_EQ(call.answer, refused(std::string(c.text))) << c.command << " " << c.args;
    }
}

TEST_F(Dispatcher, EnumerationsAreReadFromTheirExactNamesOrTheOneKeyObject) {
    // The plain name and the object with that name as its one key and null as its value mean the
    // same page. Getting LINK_UNAVAILABLE proves the page was understood, as a refusal would give
    // "(not rejected)".
    for (std::string_view page : {R"({"page":"discord"})", R"({"page":{"discord":null}})"}) {
        EXPECT_EQ(rejected_code(harness.call("open_web", page)), "LINK_UNAVAILABLE") << page;
    }
    EXPECT_EQ(harness.call("open_web", R"({"page":"website"})").answer, resolved("null"));
    // One opened link in total: the website's. The two calls for the unavailable page opened
    // nothing.
    EXPECT_EQ(harness.opener.opened().size(), 1u);
    // In turn: wrong case, unknown name, null, missing argument, a key whose value is not null,
    // and an object with two keys.
    for (std::string_view page : {R"({"page":"Discord"})", R"({"page":"nope"})", R"({"page":null})", "{}",
                                  R"({"page":{"discord":1}})", R"({"page":{"discord":null,"panel":null}})"}) {
        auto call = harness.call("open_web", page);
        ASSERT_TRUE(call.answer) << page;
        EXPECT_EQ(call.answer->kind, Answer::Kind::refused) << page;
        // Just the start is compared, because the rest of the text differs with the kind of
        // mistake.
        EXPECT_TRUE(call.answer->body.starts_with(R"(invalid argument "page" of open_web: )")) << call.answer->body;
    }
    for (std::string_view language : {R"({"language":"EN"})", R"({"language":"fr"})", R"({"language":true})"}) {
        auto call = harness.call("set_language", language);
        ASSERT_TRUE(call.answer) << language;
        EXPECT_EQ(call.answer->kind, Answer::Kind::refused) << language;
    }
}

// The disabled edition must still read its arguments first, so a malformed call is refused rather
// than rejected.
TEST_F(Dispatcher, TheSwitchedOffEditionAnswersClientDisabledAfterItsArguments) {
    // Nobody is signed in, yet the code is CLIENT_DISABLED and not SESSION_EXPIRED.
    EXPECT_EQ(rejected_code(harness.call("play", R"({"gameAccountId":"x"})")), "CLIENT_DISABLED");
    EXPECT_EQ(rejected_code(harness.call("update_client", R"({"full":true})")), "CLIENT_DISABLED");
    EXPECT_EQ(rejected_code(harness.call("assess_client")), "CLIENT_DISABLED");
    // "full" is missing here, and that refusal comes before the check that the edition is
    // disabled.
    EXPECT_EQ(harness.call("update_client", "{}").answer->kind, Answer::Kind::refused);
    // The background self-update check may report; nothing else does.
    for (const auto& event : harness.app.events()) EXPECT_EQ(event.name, "launcher_update_progress");
}

TEST_F(Dispatcher, StatusReadsAnswerTheirRecords) {
    // Nothing has been launched yet, so the registry answers with revision 0 and an empty list.
    EXPECT_EQ(harness.call("launch_status").answer, resolved(R"({"revision":0,"attempts":[]})"));
    // The service is fetched so that the test can hold the job permit itself and look at the pause
    // flag directly, without running a download.
    auto k208 = harness.shell.services.get<updater::Updater>();
    {
        // A pause reaches only a running job.
        auto job = k208->job_permit.try_acquire();
        EXPECT_EQ(harness.call("pause_update", R"({"paused":true})").answer, resolved("null"));
        EXPECT_TRUE(k208->status.is_paused());
        EXPECT_EQ(harness.call("pause_update", R"({"paused":false})").answer, resolved("null"));
        EXPECT_FALSE(k208->status.is_paused());
    }
    // Asked after the block has ended, so the permit is free again and the status is that of an
    // idle updater.
    auto status = harness.call("update_status");
    ASSERT_EQ(status.answer->kind, Answer::Kind::resolved);
    EXPECT_TRUE(status.answer->body.starts_with(R"({"clientAction":"download",)")) << status.answer->body;
    auto info = harness.call("launcher_info");
    ASSERT_EQ(info.answer->kind, Answer::Kind::resolved) << info.answer->body;
    // The whole body is compared, which fixes the order of the fields and the defaults of a new
    // configuration. The version is part of it, so this text must change along with the launcher's
    // version.
    EXPECT_EQ(info.answer->body, R"({"discordRichPresence":true,"version":"0.1.0","startWithWindows":false,)"
                                 R"("language":"es","configurationRecovered":false})");
    // The background self-update check may already have changed this record, so its content is
    // left open.
    auto self = harness.call("launcher_update_status");
    EXPECT_EQ(self.answer->kind, Answer::Kind::resolved);
}

TEST_F(Dispatcher, TheSecondEditionsCommandsNeedASession) {
    // test_client_play appears with a null account and with none. Both get as far as the session
    // check, which shows that the argument may be left out.
    for (auto [name, args] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"test_client_status", "{}"},
             {"test_client_settings", "{}"},
             {"test_client_pause", R"({"paused":true})"},
             {"test_client_play", R"({"gameAccountId":null})"},
             {"test_client_play", "{}"}}) {
        EXPECT_EQ(rejected_code(harness.call(name, args)), "SESSION_EXPIRED") << name << " " << args;
    }
}

// Guards against encoding the notices twice and against encoding them again on each call.
TEST_F(Dispatcher, TheNoticesAreOneJsonStringEncodedOnce) {
    auto call = harness.call("third_party_licenses");
    ASSERT_EQ(call.answer->kind, Answer::Kind::resolved);
    auto value = json::parse_value(call.answer->body);
    ASSERT_TRUE(value && value->is_string());
    // Parsing once must give back the plain text. Had it been encoded twice, the parsed value
    // would still carry quotes and escapes and would differ.
    EXPECT_TRUE(std::string_view(*value->get_string()) == lib::third_party_notices());
    // The same address from both calls means one stored string is handed out by reference.
    EXPECT_EQ(&lib::third_party_notices_json(), &lib::third_party_notices_json());
}

// The text built into this program: three header lines, then one entry per
// package between lines of 72 "=", each naming its ecosystem, name and
// version, its SPDX expression, and its licence files.
TEST(ThirdPartyNotices, TheBuiltTextHasOneEntryPerPackage) {
    const std::string_view text = lib::third_party_notices();
    const std::string_view title = "L2 Marlin Launcher — avisos de terceros\n";
    ASSERT_TRUE(text.starts_with(title));
    // The first blank line ends the header, and the entries start two characters further on.
    const auto body = text.find("\n\n");
    ASSERT_NE(body, std::string_view::npos);
    // The extra character keeps the newline of the last header line, so three lines count as three
    // newlines.
    const std::string_view header = text.substr(0, body + 1);
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 3);
    EXPECT_NE(header.find("Linux"), std::string_view::npos);
    EXPECT_EQ(header.find("Windows"), std::string_view::npos);
    ASSERT_TRUE(text.ends_with("\n"));

    const std::string separator = "\n\n" + std::string(72, '=') + "\n\n";
    std::vector<std::string_view> entries;
    // Cuts the text at the separators. The separator begins with the newline that ends an entry,
    // hence the + 1: for "a\n" followed by a separator, end is 1 and the piece is 2 characters
    // long, "a\n". The last entry has no separator after it and runs to the end of the text.
    for (std::size_t start = body + 2;;) {
        const auto end = text.find(separator, start);
        entries.push_back(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start + 1));
        if (end == std::string_view::npos) break;
        start = end + separator.size();
    }
    std::set<std::string> names;
    for (std::string_view entry : entries) {
        const auto first = entry.substr(0, entry.find('\n'));
        SCOPED_TRACE(std::string(first));
        // The first space ends the ecosystem and the last one starts the version, so the name is
        // what lies between. If both were the same space, one of the three parts would be missing.
        const auto space = first.find(' ');
        const auto last_space = first.rfind(' ');
        ASSERT_NE(space, std::string_view::npos);
        ASSERT_NE(space, last_space);
        const std::string_view ecosystem = first.substr(0, space);
        EXPECT_TRUE(ecosystem == "npm" || ecosystem == "debian");
        EXPECT_FALSE(first.substr(last_space + 1).empty());
        const std::string_view rest = entry.substr(first.size() + 1);
        ASSERT_TRUE(rest.starts_with("SPDX: "));
        const auto spdx = rest.substr(6, rest.find('\n') - 6);
        EXPECT_FALSE(spdx.empty());
        // A licence file's name, then its text.
        const std::string_view files = rest.substr(rest.find('\n') + 1);
        // A file name takes one line, so more than one newline means that some text follows it.
        EXPECT_GT(std::count(files.begin(), files.end(), '\n'), 1);
        // The version is left out of the key, so the same package listed in two versions makes the
        // size comparison below fail.
        names.insert(std::string(first.substr(0, last_space)));
    }
    EXPECT_EQ(names.size(), entries.size());
    // A sample from both ecosystems, so losing either source of notices would show here.
    for (const char* package : {"npm preact", "npm @fontsource/inter", "debian libwebkit2gtk-4.1-0",
                                "debian libgtk-3-0", "debian libcurl4", "debian nlohmann-json3-dev", "debian libc6"}) {
        EXPECT_TRUE(names.contains(package)) << package;
    }
    // A build tool, which is not part of the shipped program and needs no notice.
    EXPECT_FALSE(names.contains("npm vite"));
}

// Uses a harness that never ran setup, so services are missing until the test inserts them by
// hand.
TEST(DispatcherWithoutServices, AMissingServiceIsRefusedNamingTheParameterAndCommand) {
    ShellHarness harness;  // never started
    EXPECT_EQ(harness.call("launch_status").answer, refused(R"(missing service "game" of launch_status)"));
    // The page is invalid too, but the refusal is about the service: services are looked up before
    // arguments are read.
    EXPECT_EQ(harness.call("open_web", R"({"page":"nope"})").answer, refused(R"(missing service "state" of open_web)"));
    EXPECT_EQ(harness.call("test_client_status").answer, refused(R"(missing service "session" of test_client_status)"));
    // With the first of a command's services there, the refusal names the
    // next one that is missing.
    auto game = game::GameManager::create(harness.folder / "launcher.json");
    ASSERT_TRUE(game.has_value());
    // From here on the game service is found, and lookups that stopped at it move on to the next
    // one.
    harness.shell.services.insert(std::make_shared<game::GameManager>(std::move(*game)));
    EXPECT_EQ(harness.call("update_status").answer, refused(R"(missing service "updater" of update_status)"));
    EXPECT_EQ(harness.call("set_language", R"({"language":"es"})").answer,
              refused(R"(missing service "native" of set_language)"));
    // Commands without services still run.
    EXPECT_EQ(harness.call("third_party_licenses").answer->kind, Answer::Kind::resolved);
}

}  // namespace
}  // namespace marlin
