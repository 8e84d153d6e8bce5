#include <gtest/gtest.h>

#include <thread>

#include "core/config/permissions.hpp"
#include "core/framework/command_bridge.hpp"
#include "core/framework/page_message.hpp"
#include "framework/program_authority.hpp"
#include "support/fake_executor.hpp"

namespace marlin {
namespace {

using framework::Answer;
using Kind = framework::Answer::Kind;

using test_support::authority;

// Answers "launcher_info" at once, keeps "get_status" for later, throws on
// "logout", drops "get_me", rejects "login" with a record; nothing else.
class TestDispatcher final : public framework::Dispatcher {
public:
    // The result says whether the command is known, not whether it succeeded: false makes the
    // bridge answer "not found". The answer itself travels through the responder, which may be
    // moved out and used later.
    bool invoke(framework::Invocation& invocation) override {
        calls.push_back(invocation.command);
        if (invocation.command == "launcher_info") {
            std::string probe = "null";
            // A probe that is absent or no unsigned integer is echoed as null, so a test can see
            // that its arguments arrived.
            if (const json::Value* p = invocation.args.find("probe"); p && p->get_uint64()) {
                probe = std::to_string(*p->get_uint64());
            }
            invocation.responder.resolve("{\"probe\":" + probe + "}");
            return true;
        }
        if (invocation.command == "get_status") {
            // Moving the responder out keeps the call open after invoke returns, until a test
            // answers through it.
            kept = std::move(invocation.responder);
            return true;
        }
        if (invocation.command == "logout") throw std::runtime_error("handler failed");
        if (invocation.command == "get_me") {
            // The local responder is destroyed unanswered on return, which the page must still
            // learn about.
            framework::Responder dropped = std::move(invocation.responder);
            return true;
        }
        if (invocation.command == "login") {
            invocation.responder.reject(ErrorRecord::from_code("INVALID_CREDENTIALS"));
            return true;
        }
        return false;
    }
    // Recorded before any branch, so an empty list proves that no call got through.
    std::vector<std::string> calls;
    framework::Responder kept;
};

class RecordingControls final : public framework::WindowControls {
public:
    void close() override { actions.push_back("close"); }
    void minimize() override { actions.push_back("minimize"); }
    void start_dragging() override { actions.push_back("drag"); }
    std::vector<std::string> actions;
};

class RecordingPage final : public framework::PageEvents {
public:
    void deliver(std::string_view event, std::string_view payload) override {
        delivered.emplace_back(std::string(event), std::string(payload));
    }
    std::vector<std::pair<std::string, std::string>> delivered;
};

// Gives each test a bridge with window "main" and a page already attached.
class CommandBridgeTest : public ::testing::Test {
protected:
    CommandBridgeTest() {
        bridge.attach_window("main", &controls);
        events.attach_page(&page);
    }

    // Sends one message and returns every answer it got after the executor ran.
    std::vector<Answer> call(std::string_view message, framework::Caller caller = kMain) {
        // The list is shared with the callback because an answer may come after this function has
        // returned, as with a kept responder.
        auto answers = std::make_shared<std::vector<Answer>>();
        bridge.receive(caller, message, [answers](Answer a) { answers->push_back(std::move(a)); });
        executor->run_all();
        return *answers;
    }

    static constexpr framework::Caller kMain{"main", "marlin://localhost/index.html"};
    // Members are built in this order and destroyed in reverse. The hub and the bridge take the
    // executor, and the bridge also takes the dispatcher and the hub, so those have to be declared
    // first.
    std::shared_ptr<test_support::FakeExecutor> executor = std::make_shared<test_support::FakeExecutor>();
    TestDispatcher dispatcher;
    framework::EventHub events{executor};
    RecordingControls controls;
    RecordingPage page;
    framework::CommandBridge bridge{authority(), dispatcher, events, executor};
};

TEST_F(CommandBridgeTest, AnswersReachThePageOnceAndOnlyThroughTheExecutor) {
    auto answers = std::make_shared<std::vector<Answer>>();
    bridge.receive(kMain, R"({"cmd":"launcher_info","args":{"probe":7}})",
                   [answers](Answer a) { answers->push_back(std::move(a)); });
    // The dispatcher has already resolved the call, yet the answer waits in the executor's queue
    // as its single task.
    EXPECT_TRUE(answers->empty());
    EXPECT_EQ(executor->run_all(), 1u);
    EXPECT_EQ(*answers, (std::vector<Answer>{{Kind::resolved, "{\"probe\":7}"}}));

    EXPECT_EQ(
        call(R"({"cmd":"login","args":{}})"),
        (std::vector<Answer>{{Kind::rejected, std::string(R"({"code":"INVALID_CREDENTIALS","message":")") +
                                                  std::string(ErrorRecord::from_code("INVALID_CREDENTIALS").message) +
                                                  R"(","offline":false})"}}));
    // The page gets a fixed text; the exception's own message, "handler failed", is not passed on.
    EXPECT_EQ(call(R"({"cmd":"logout"})"), (std::vector<Answer>{{Kind::refused, "Command logout failed"}}));
    EXPECT_EQ(call(R"({"cmd":"get_me"})"),
              (std::vector<Answer>{{Kind::refused, "Command get_me ended without an answer"}}));
    EXPECT_EQ(call(R"({"cmd":"get_news_image","args":{"slug":"x"}})"),
              (std::vector<Answer>{{Kind::refused, "Command get_news_image not found"}}));
}

TEST_F(CommandBridgeTest, ALaterAnswerFromAnotherThreadArrivesOnce) {
    auto answers = std::make_shared<std::vector<Answer>>();
    bridge.receive(kMain, R"({"cmd":"get_status"})", [answers](Answer a) { answers->push_back(std::move(a)); });
    executor->run_all();
    EXPECT_TRUE(answers->empty());
    // The responder is moved into the thread, and the lambda is mutable because answering changes
    // the responder. The first answer wins: the later refuse and resolve return false and add
    // nothing to the list.
    std::thread task([responder = std::move(dispatcher.kept)]() mutable {
        EXPECT_TRUE(responder.resolve("{\"online\":true}"));
        EXPECT_FALSE(responder.refuse("late"));
        EXPECT_FALSE(responder.resolve("again"));
    });
    // The join comes before run_all, so the answer is surely queued when the executor runs.
    task.join();
    executor->run_all();
    EXPECT_EQ(*answers, (std::vector<Answer>{{Kind::resolved, "{\"online\":true}"}}));
}

TEST_F(CommandBridgeTest, MalformedAndRefusedCallsReachNothing) {
    // The padding alone is as long as the limit, so the message with its wrapping is over it.
    const std::string big =
        R"({"cmd":"launcher_info","args":{"pad":")" + std::string(framework::kMaxPageMessageBytes, 'x') + "\"}}";
    struct Case {
        std::string message;
        framework::Caller caller;
        std::string refusal;
    };
    // The checks run from the outside in: size, JSON, the shape of the message, then access.
    // Anything after the object makes the text no JSON, and so do arrays nested 100 deep. A
    // command that is not granted is refused before any lookup, which is why "launcher_infO" is
    // reported as not allowed instead of not found.
    const Case cases[] = {
        {"not json", kMain, "malformed invocation: not JSON"},
        {"", kMain, "malformed invocation: not JSON"},
        {R"({"cmd":"launcher_info"} x)", kMain, "malformed invocation: not JSON"},
        {R"(["launcher_info"])", kMain, "malformed invocation: not an object"},
        {R"({"args":{}})", kMain, "malformed invocation: \"cmd\" is not a text"},
        {R"({"cmd":7})", kMain, "malformed invocation: \"cmd\" is not a text"},
        {R"({"cmd":"launcher_info","args":[1]})", kMain, "malformed invocation: \"args\" is not an object"},
        {R"({"cmd":"launcher_info","args":"x"})", kMain, "malformed invocation: \"args\" is not an object"},
        {std::string(R"({"cmd":"launcher_info","args":)") + std::string(100, '[') + std::string(100, ']') + "}", kMain,
         "malformed invocation: not JSON"},
        {big, kMain, "malformed invocation: too large"},
        {R"({"cmd":"launcher_infO"})", kMain, "Command launcher_infO not allowed by ACL"},
        {R"({"cmd":"plugin:window|maximize"})", kMain, "Command plugin:window|maximize not allowed by ACL"},
        {R"({"cmd":"plugin:updater|install"})", kMain, "Command plugin:updater|install not allowed by ACL"},
        {R"({"cmd":"launcher_info"})",
         {"other", "marlin://localhost/index.html"},
         "Command launcher_info not allowed by ACL"},
        {R"({"cmd":"launcher_info"})",
         {"main", "https://example.invalid/"},
         "Command launcher_info not allowed by ACL"},
        {R"({"cmd":"plugin:window|close"})",
         {"main", "https://example.invalid/"},
         "Command plugin:window|close not allowed by ACL"},
        {R"({"cmd":"plugin:event|listen","args":{"event":"x"}})",
         {"main", "about:blank"},
         "Command plugin:event|listen not allowed by ACL"},
    };
    for (const Case& c : cases) {
        // The oversized message would flood the trace, so it is cut to 80 characters.
        SCOPED_TRACE(c.message.substr(0, 80));
        EXPECT_EQ(call(c.message, c.caller), (std::vector<Answer>{{Kind::refused, c.refusal}}));
    }
    EXPECT_TRUE(dispatcher.calls.empty());
    EXPECT_TRUE(controls.actions.empty());
    // One refused case tried to listen to "x". Emitting it now shows that the refusal left no
    // subscription behind.
    events.emit("x", "1");
    executor->run_all();
    EXPECT_TRUE(page.delivered.empty());
}

TEST_F(CommandBridgeTest, WindowCommandsActOnTheCallersWindow) {
    // Window commands are carried out by the bridge through the attached controls and answer null.
    for (const char* c : {"close", "minimize", "start_dragging"}) {
        EXPECT_EQ(call(std::string(R"({"cmd":"plugin:window|)") + c + "\"}"),
                  (std::vector<Answer>{{Kind::resolved, "null"}}));
    }
    EXPECT_EQ(controls.actions, (std::vector<std::string>{"close", "minimize", "drag"}));
    // The command is still allowed afterwards, but there is no window to act on, so it is "not
    // found" and the count of actions stays at three.
    bridge.detach_window("main");
    EXPECT_EQ(call(R"({"cmd":"plugin:window|close"})"),
              (std::vector<Answer>{{Kind::refused, "Command plugin:window|close not found"}}));
    EXPECT_EQ(controls.actions.size(), 3u);
}

TEST_F(CommandBridgeTest, ListenUnlistenAndEmit) {
    // The page picks the handler number, gets it back as the answer and later passes it as eventId
    // to unlisten.
    EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"test_update_progress","handler":3}})"),
              (std::vector<Answer>{{Kind::resolved, "3"}}));
    std::vector<std::string> core;
    // Listeners inside the launcher subscribe directly and get an id from the hub. The lambda
    // writes to a local list, so it must not run after this test ends.
    const auto id = events.listen("test_update_progress", [&](std::string_view p) { core.emplace_back(p); });

    // Emitting is allowed from another thread, since it only queues the event. The result tells
    // whether the name was valid, not whether someone listens.
    std::thread other([&] { EXPECT_TRUE(events.emit("test_update_progress", R"({"state":"idle"})")); });
    other.join();
    EXPECT_TRUE(events.emit("session_expired", "null"));  // no listener: dropped
    EXPECT_FALSE(events.emit("bad name", "null"));
    EXPECT_FALSE(events.emit("", "null"));
    EXPECT_TRUE(page.delivered.empty());  // only on the window's thread
    executor->run_all();
    EXPECT_EQ(page.delivered,
              (std::vector<std::pair<std::string, std::string>>{{"test_update_progress", R"({"state":"idle"})"}}));
    EXPECT_EQ(core, std::vector<std::string>{R"({"state":"idle"})"});

    // Both the page's and the launcher's subscriptions are removed, so the second event must leave
    // both lists at one entry.
    EXPECT_EQ(call(R"({"cmd":"plugin:event|unlisten","args":{"event":"test_update_progress","eventId":3}})"),
              (std::vector<Answer>{{Kind::resolved, "null"}}));
    events.unlisten(id);
    events.emit("test_update_progress", "2");
    executor->run_all();
    EXPECT_EQ(page.delivered.size(), 1u);
    EXPECT_EQ(core.size(), 1u);

    EXPECT_EQ(call(R"({"cmd":"plugin:event|listen","args":{"event":"a b","handler":1}})"),
              (std::vector<Answer>{
                  {Kind::refused, "invalid argument \"event\" of plugin:event|listen: expected a valid event name"}}));
    // A missing event, an invalid name, a negative handler and a missing eventId are each refused
    // with a text that begins by naming the argument.
    for (const char* bad : {R"({"cmd":"plugin:event|listen","args":{"handler":1}})",
                            R"({"cmd":"plugin:event|listen","args":{"event":"a b","handler":1}})",
                            R"({"cmd":"plugin:event|listen","args":{"event":"a","handler":-1}})",
                            R"({"cmd":"plugin:event|unlisten","args":{"event":"a"}})"}) {
        const auto answers = call(bad);
        // Exactly one answer is asserted first, because the lines below read element 0.
        ASSERT_EQ(answers.size(), 1u) << bad;
        EXPECT_EQ(answers[0].kind, Kind::refused) << bad;
        EXPECT_TRUE(answers[0].body.starts_with("invalid argument \"")) << answers[0].body;
    }
}

TEST_F(CommandBridgeTest, CoreListenersMayUnlistenWhileAnEventIsDelivered) {
    std::vector<int> seen;
    // Declared before the listener, which captures it by reference. The id is stored when listen
    // returns, well before an event is delivered.
    std::uint64_t first = 0;
    first = events.listen("e", [&](std::string_view) {
        seen.push_back(1);
        events.unlisten(first);
    });
    events.listen("e", [&](std::string_view) { seen.push_back(2); });
    // Both events are queued before either is delivered. The first runs both listeners, giving 1
    // and 2, and listener 1 removes itself. The second then gives just 2, so listeners are looked
    // up at delivery, and the removal does not make the first event skip listener 2.
    events.emit("e", "null");
    events.emit("e", "null");
    executor->run_all();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
}

TEST_F(CommandBridgeTest, ADocumentChangeDropsThePagesSubscriptions) {
    call(R"({"cmd":"plugin:event|listen","args":{"event":"e","handler":1}})");
    // Stands for the page loading a new document: its old handler numbers mean nothing there, so a
    // later event must find no subscription although the page is still attached.
    events.clear_page();
    events.emit("e", "null");
    executor->run_all();
    EXPECT_TRUE(page.delivered.empty());
}

}  // namespace
}  // namespace marlin
