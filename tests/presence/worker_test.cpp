/*
 * Runs the worker through its whole life on a fake clock: connecting, retrying, writing activities
 * within the send limit, answering frames and ending. Tests steer it through the presence and the
 * clock, then read the states it logged and the commands the fake Discord received. The clock
 * moves by hand, so a test first waits until the worker has reached the right point and then
 * advances; otherwise the time could pass before the worker has begun to wait. The last test also
 * captures log messages through a GLib writer function.
 */
#include "core/presence/worker.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "presence_harness.hpp"

namespace marlin::presence {
namespace {

using test::Harness;
using test::shows;
using test_support::FakeDiscord;
using namespace std::chrono_literals;

TEST(PresenceWorker, WithoutDiscordRetriesAfterGrowingDelays) {
    Harness h;
    h.start(true);
    int attempt = 1;
    // The delay grows to 30 s and stays there. Added up, the delays give the attempt times checked
    // below: 0, 5, 15, 35, 65 and 95 s.
    for (const auto delay : {5s, 10s, 20s, 30s, 30s}) {
        h.wait_for(WorkerState::waiting_to_retry, attempt);
        // Stopping 1 ms short gives a delay that is too short the chance to show: times() cuts to
        // whole seconds, so an attempt logged at 4.999 s would appear as 4.
        h.clock.advance(delay - 1ms);
        h.clock.advance(1ms);
        h.wait_for(WorkerState::connecting, ++attempt);
    }
    EXPECT_EQ(h.times(WorkerState::connecting), (std::vector<long>{0, 5, 15, 35, 65, 95}));

    // Disabled while waiting, then enabled: the next attempt starts at once.
    h.wait_for(WorkerState::waiting_to_retry, 6);
    // The connector counts socket 0 alone, so six attempts count as six although each looks at
    // several sockets.
    EXPECT_EQ(h.connector->attempts.load(), 6);
    h.presence->set_enabled(false);
    h.wait_for(WorkerState::idle);
    h.presence->set_enabled(true);
    h.wait_for(WorkerState::connecting, 7);
    // The clock was not moved after the sixth attempt, so the seventh also carries 95: switching
    // off and on drops the 30 s wait.
    EXPECT_EQ(h.times(WorkerState::connecting).back(), 95);
}

TEST(PresenceWorker, AHandshakeWithoutAnswerTimesOutAfterTwoSeconds) {
    Harness h;
    h.discord.listen(0, FakeDiscord::Handshake::silent);
    h.start(true);
    // For this state wait_for also waits until something waits on the clock, so the time limit of
    // the handshake is running before the clock jumps.
    h.wait_for(WorkerState::connecting);
    ASSERT_TRUE(h.discord.wait_until([&] { return h.discord.frames().size() == 1; }));
    h.clock.advance(2s);
    h.wait_for(WorkerState::waiting_to_retry);
    EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.closed_by_client(1); }));
    EXPECT_EQ(h.times(WorkerState::waiting_to_retry), (std::vector<long>{2}));
}

TEST(PresenceWorker, WritesAtOnceThenClearsAndClosesWhenDisabled) {
    Harness h;
    h.discord.listen(0);
    h.start(true);
    const auto first = h.commands(1);
    EXPECT_TRUE(shows(first[0], R"("state":"In the launcher")"));
    EXPECT_TRUE(shows(first[0], R"("nonce":"1")"));

    h.presence->set_enabled(false);
    const auto all = h.commands(2);
    EXPECT_EQ(all[1].body, R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"2"})");
    EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.closed_by_client(1); }));
    h.wait_for(WorkerState::idle);
    // Closing because of the setting is not a failure, so the worker goes to idle without planning
    // a retry.
    EXPECT_EQ(h.count(WorkerState::waiting_to_retry), 0);
}

TEST(PresenceWorker, DisabledBeforeTheFirstWriteStillClears) {
    Harness h;
    h.discord.listen(0);
    // Holding the worker here keeps it connected with nothing written yet, so the flag is sure to
    // change before the first activity.
    h.hold_at(WorkerState::connected);
    h.start(true);
    h.wait_for(WorkerState::connected);
    h.presence->set_enabled(false);
    h.release();
    const auto all = h.commands(1);
    // Nonce 1 shows that no activity went out before the clearing write. It is sent all the same,
    // although this connection has shown nothing.
    EXPECT_EQ(all[0].body, R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"1"})");
    EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.closed_by_client(1); }));
    h.wait_for(WorkerState::idle);
}

TEST(PresenceWorker, ABurstOfChangesGivesOneWriteOfTheLatestStateFiveSecondsLater) {
    Harness h;
    h.discord.listen(0);
    h.start(true);
    h.commands(1);
    h.presence->set_state({PresenceState::Downloading});
    // The first write was at 0 s, so this change has to wait until 5 s. A waiter on the clock
    // shows that the worker has taken the change up and is holding it back.
    h.clock.wait_for_waiters(1);
    h.clock.advance(2s);
    h.presence->set_state({PresenceState::Updating});
    // 2 + 3 s reaches the 5 s mark of the first change; the second change did not start the delay
    // anew. One write follows, with the later state.
    h.clock.advance(3s);
    const auto written = h.commands(2);
    EXPECT_TRUE(shows(written[1], "Updating game files"));

    // The same InGame state twice is one write; a new start time another.
    h.presence->set_state({PresenceState::InGame, 1'700'000'000});
    h.clock.wait_for_waiters(1);
    h.clock.advance(5s);
    h.commands(3);
    // Equal to the state already published, so it does not reach the worker and no write comes of
    // it.
    EXPECT_FALSE(h.presence->set_state({PresenceState::InGame, 1'700'000'000}));
    h.presence->set_state({PresenceState::InGame, 1'700'000'060});
    h.clock.wait_for_waiters(1);
    h.clock.advance(5s);
    const auto all = h.commands(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(shows(all[2], R"("timestamps":{"start":1700000000})"));
    EXPECT_TRUE(shows(all[3], R"("timestamps":{"start":1700000060})"));
    for (const auto& frame : all) EXPECT_FALSE(shows(frame, "Downloading"));
}

TEST(PresenceWorker, TheSendWindowHoldsAcrossReconnections) {
    Harness h;
    h.discord.listen(0);
    h.start(true);
    h.commands(1);  // at 0 s
    const PresenceState states[] = {
        {PresenceState::Downloading}, {PresenceState::Updating}, {PresenceState::Verifying}};
    for (std::size_t i = 0; i < 3; ++i) {  // at 5, 10 and 15 s
        h.presence->set_state(states[i]);
        h.clock.wait_for_waiters(1);
        h.clock.advance(5s);
        h.commands(i + 2);
    }
    h.clock.advance(1s);
    // At 16 s the window holds four writes, so there is room for a fifth. It comes 1 s after the
    // write at 15 s: the clearing write keeps to the window but not to the 5 s spacing.
    h.presence->set_enabled(false);  // the clearing write at 16 s: 5 writes
    EXPECT_TRUE(shows(h.commands(5)[4], R"("activity":null)"));
    h.wait_for(WorkerState::idle);
    h.presence->set_enabled(true);
    // The new connection does not reset the log of sends, so the worker is connected but has to
    // wait before it may write.
    h.wait_for(WorkerState::connected, 2);
    h.clock.wait_for_waiters(1);
    h.clock.advance(5s - 1ms);
    h.clock.advance(1ms);  // 21 s: the later of 0 + 20 and 16 + 5
    const auto all = h.commands(6);
    EXPECT_EQ(all[5].connection, 2);
    // The state set before the presence was switched off is still the current one and is shown
    // again without a new set_state.
    EXPECT_TRUE(shows(all[5], "Verifying game files"));
    EXPECT_TRUE(shows(all[5], R"("nonce":"1")"));

    // Five writes within the last 20 s (5, 10, 15, 16, 21): disabling closes
    // without a clearing write.
    h.presence->set_enabled(false);
    EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.closed_by_client(2); }));
    EXPECT_EQ(h.discord.commands().size(), 6u);
}

TEST(PresenceWorker, PingIsAnsweredWithTheSameBodyAndOtherEventsAreIgnored) {
    // The empty body is the edge case: the answer is then a header with length 0 and nothing after
    // it.
    for (const std::string& body : {std::string(R"({"nonce":"abc"})"), std::string()}) {
        Harness h;
        h.discord.listen(0);
        h.start(true);
        h.commands(1);
        // A reply whose evt is null is no error and gets no answer. It lies before the ping in the
        // stream, so the answer to the ping shows that the worker has read past it.
        h.discord.send_frame(1, R"({"cmd":"SET_ACTIVITY","evt":null,"nonce":"1"})");
        h.discord.send_frame(3, body);
        const auto answered = h.commands(2);
        EXPECT_EQ(answered[1].opcode, 4u);
        EXPECT_EQ(answered[1].raw, FakeDiscord::encode(4, body));
        EXPECT_FALSE(h.discord.closed_by_client(1));
    }
}

TEST(PresenceWorker, FramesThatEndTheConnectionAndTheReconnectFiveSecondsLater) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The oversize row takes the 8 bytes of an empty frame and overwrites the length with 01 00 01
    // 00, lowest byte first, which is 65,537 and one more than allowed. Its explicit size 4 keeps
    // the zero bytes. The empty text in the last row stands for a hang-up.
    const Case cases[] = {
        {"CLOSE", FakeDiscord::encode(2, R"({"code":1000})")},
        {"ERROR event", FakeDiscord::encode(1, R"({"cmd":"SET_ACTIVITY","evt":"ERROR"})")},
        {"FRAME that is not JSON", FakeDiscord::encode(1, "{")},
        {"HANDSHAKE", FakeDiscord::encode(0, "{}")},
        {"PONG", FakeDiscord::encode(4, "{}")},
        {"unknown opcode", FakeDiscord::encode(9, "{}")},
        {"oversize header", FakeDiscord::encode(1, "").replace(4, 4, std::string("\x01\x00\x01\x00", 4))},
        {"hang-up", ""},
    };
    for (const Case& c : cases) {
        Harness h;
        h.discord.listen(0);
        h.start(true);
        h.commands(1);
        if (c.bytes.empty()) {
            h.discord.hang_up();
        } else {
            h.discord.send_raw(c.bytes);
        }
        // After a hang-up it is the fake that closed, so there is no closing by the client to wait
        // for.
        EXPECT_TRUE(h.discord.wait_until([&] { return c.bytes.empty() || h.discord.closed_by_client(1); })) << c.name;
        h.wait_for(WorkerState::waiting_to_retry);
        // 5 s is the first delay of the series, so a connection lost after it worked is retried
        // like a first failure.
        h.clock.advance(5s);
        EXPECT_TRUE(h.discord.wait_until([&] { return h.discord.connections(0) == 2; })) << c.name;
        EXPECT_EQ(h.times(WorkerState::connecting), (std::vector<long>{0, 5})) << c.name;
    }
}

// The messages of the presence domain, kept while a test asks for them.
std::mutex log_mutex;
// Points to a local list of the running case and is null between cases. It is read and changed
// under log_mutex, because messages can come from the worker's thread.
std::vector<std::string>* presence_log = nullptr;

// Gets every structured log message once it is installed and reports it as handled, so those of
// other domains are dropped without being printed. It runs on whichever thread logs.
GLogWriterOutput keep_presence_messages(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
    std::string domain;
    std::string message;
    for (gsize i = 0; i < count; ++i) {
        const auto* value = static_cast<const char*>(fields[i].value);
        if (value == nullptr) continue;
        // A negative length means that the value ends at a zero byte; otherwise it is a counted
        // run of bytes that need not have one.
        const std::string text =
            fields[i].length < 0 ? std::string(value) : std::string(value, static_cast<std::size_t>(fields[i].length));
        if (std::string_view(fields[i].key) == "GLIB_DOMAIN") domain = text;
        if (std::string_view(fields[i].key) == "MESSAGE") message = text;
    }
    // The domain and the text are separate fields in no fixed order, so the decision waits until
    // the loop has seen them all.
    std::lock_guard lock(log_mutex);
    if (presence_log != nullptr && domain == "marlin-presence") presence_log->push_back(message);
    return G_LOG_WRITER_HANDLED;
}

// A configuration that does not read is a build fault and says so; one that
// reads but names no usable application (a build without one: "0") leaves
// presence off without a word. Either way the worker ends before any
// connection and the service goes on answering.
TEST(PresenceWorker, ARefusedConfigurationEndsTheWorkerAtTheStart) {
    // GLib accepts one writer function per process, so it is set once, outside the loop, and stays
    // installed after this test.
    g_log_set_writer_func(keep_presence_messages, nullptr, nullptr);
    const std::vector<std::string> fault{"Invalid public Discord configuration"};
    struct Case {
        std::string text;
        std::vector<std::string> logged;
    };
    // The first five rows read well but their application is not a usable number, so nothing is
    // logged; even "+42" is refused for its sign. The last two do not read: one lacks playUrl, the
    // other has the number 0 where a string is expected.
    const Case cases[] = {
        {builtin_config_text("0", "https://l2marlin.example/"), {}},
        {builtin_config_text("+", "https://l2marlin.example/"), {}},
        {builtin_config_text("12a", "https://l2marlin.example/"), {}},
        {builtin_config_text("", "https://l2marlin.example/"), {}},
        {builtin_config_text("+42", "https://l2marlin.example/"), {}},
        {R"({"applicationId":"42","largeImage":"l2_marlin"})", fault},
        {R"({"applicationId":0,"largeImage":"l2_marlin","playUrl":"https://l2marlin.example/"})", fault},
    };
    for (const Case& c : cases) {
        std::vector<std::string> logged;
        {
            std::lock_guard lock(log_mutex);
            presence_log = &logged;
        }
        // Created after the log pointer is set, because the worker may log its fault as soon as it
        // starts.
        Harness h;
        h.discord.listen(0);
        h.start(true, c.text);
        h.wait_for(WorkerState::ended);
        // The fake is listening on socket 0, so a worker that tried to connect would have
        // succeeded and been counted.
        EXPECT_EQ(h.count(WorkerState::connecting), 0) << c.text;
        EXPECT_EQ(h.connector->attempts.load(), 0) << c.text;
        // The service still works on its channel.
        EXPECT_TRUE(h.presence->set_state({PresenceState::Downloading}));
        // Shutdown comes before the pointer is cleared and the list compared, so the worker is
        // finished and cannot add to it any more.
        h.presence->shutdown();
        {
            std::lock_guard lock(log_mutex);
            presence_log = nullptr;
        }
        EXPECT_EQ(logged, c.logged) << c.text;
    }
}

}  // namespace
}  // namespace marlin::presence
