/*
 * Drives a DiscordIpc connection against a FakeDiscord that listens on real sockets, and compares
 * what travels in both directions byte by byte. A test first lets the fake listen, then connects
 * through endpoint_of, then looks at the frames, connection counts and closings that the fake
 * recorded. The fake records on its own side, so a test waits with wait_until for anything the
 * client does not itself wait for. Two wrapper classes near the end alter the peer's user id, to
 * show that the owner of a socket is checked before a byte is written.
 */
#include "core/presence/discord_ipc.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "core/platform/own_process.hpp"
#include "core/presence/activity.hpp"
#include "support/fake_discord.hpp"

namespace marlin::presence {
namespace {

using test_support::FakeDiscord;

const Config kConfig{"1180000000000000001", "l2_marlin", "https://l2marlin.example/"};

// The process id 4242 is fixed so that expected bodies can contain it literally. The user id is
// the real one, so a fake listening as this user passes the owner check. A test can replace the
// connector and keep the rest.
IpcEndpoint endpoint_of(const FakeDiscord& discord,
                        std::shared_ptr<platform::LocalConnector> connector = platform::system_local_connector()) {
    return IpcEndpoint{std::move(connector), discord.env(), 4242, platform::current_user_id()};
}

// Builds the eight bytes in front of a body: opcode, then length, both with the lowest byte first.
// For example header(1, 65'537) gives 01 00 00 00 01 00 01 00. The length is not tied to a real
// body, which lets tests announce more than they send.
std::string header(std::uint32_t opcode, std::uint32_t length) {
    std::string out;
    for (const std::uint32_t v : {opcode, length}) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
    return out;
}

TEST(DiscordIpc, HandshakeBytesAndNoncesPerConnection) {
    FakeDiscord discord;
    discord.listen(0);
    {
        auto ipc = DiscordIpc::connect(kConfig, endpoint_of(discord));
        ASSERT_TRUE(ipc.has_value());
        const std::string hello = R"({"client_id":"1180000000000000001","v":1})";
        // No wait is needed here: connect succeeds after the fake has answered, and by then the
        // handshake frame has arrived.
        ASSERT_EQ(discord.frames().size(), 1u);
        // The length 8 is passed explicitly because the literal contains zero bytes and would
        // otherwise end at the first one. 0x29 is 41, the size of the hello text.
        EXPECT_EQ(discord.frames()[0].raw, std::string("\0\0\0\0\x29\0\0\0", 8) + hello);
        EXPECT_EQ(hello.size(), 0x29u);

        const json::Value activity = build_activity(kConfig, {PresenceState::InLauncher});
        ASSERT_TRUE(ipc->set_activity(&activity).has_value());
        ASSERT_TRUE(ipc->set_activity(nullptr).has_value());
        ASSERT_TRUE(discord.wait_until([&] { return discord.commands().size() == 2; }));
        const auto commands = discord.commands();
        // The comparison is on raw text, so the order of the keys counts: they are sorted by name
        // at each level, as in args, cmd, nonce. The first command after the handshake has nonce
        // 1, so the handshake uses none up.
        const std::string first =
            R"({"args":{"activity":{"assets":{"large_image":"l2_marlin","large_text":"L2 Marlin"},)"
            R"("buttons":[{"label":"Play L2 Marlin","url":"https://l2marlin.example/"}],)"
            R"("details":"Preparing for adventure","state":"In the launcher","type":0},"pid":4242},)"
            R"("cmd":"SET_ACTIVITY","nonce":"1"})";
        EXPECT_EQ(commands[0].raw, header(1, static_cast<std::uint32_t>(first.size())) + first);
        EXPECT_EQ(commands[1].body, R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"2"})");
    }
    // A new connection counts from 1 again.
    auto again = DiscordIpc::connect(kConfig, endpoint_of(discord));
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(again->set_activity(nullptr).has_value());
    ASSERT_TRUE(discord.wait_until([&] { return discord.commands().size() == 3; }));
    // The fake numbers connections from 1 across the whole test, so this command came over the
    // second one although its nonce is 1.
    EXPECT_EQ(discord.commands()[2].connection, 2);
    EXPECT_NE(discord.commands()[2].body.find(R"("nonce":"1")"), std::string::npos);
}

TEST(DiscordIpc, UsesTheFirstSocketThatOpens) {
    FakeDiscord discord;
    discord.listen(2);
    discord.listen(5);
    // Sockets 0 and 1 do not exist here, so the search has to pass over them and stop at 2.
    ASSERT_TRUE(DiscordIpc::connect(kConfig, endpoint_of(discord)).has_value());
    EXPECT_EQ(discord.connections(2), 1);
    EXPECT_EQ(discord.connections(5), 0);
}

// A socket that cannot be opened is skipped, but once one has opened, a refused handshake ends the
// whole attempt. Socket 1 would have accepted, and its count of 0 shows that it was not tried.
TEST(DiscordIpc, AFailedHandshakeTriesNoOtherSocket) {
    FakeDiscord discord;
    discord.listen(0, FakeDiscord::Handshake::error);
    discord.listen(1);
    EXPECT_FALSE(DiscordIpc::connect(kConfig, endpoint_of(discord)).has_value());
    EXPECT_EQ(discord.connections(0), 1);
    EXPECT_EQ(discord.connections(1), 0);
    // The socket is closed after the failure.
    EXPECT_TRUE(discord.wait_until([&] { return discord.closed_by_client(1); }));
}

TEST(DiscordIpc, NoSocketIsAFailure) {
    FakeDiscord discord;
    EXPECT_FALSE(DiscordIpc::connect(kConfig, endpoint_of(discord)).has_value());
}

TEST(DiscordIpc, AbandonEndsAHandshakeThatGetsNoAnswer) {
    FakeDiscord discord;
    discord.listen(0, FakeDiscord::Handshake::silent);
    runtime::CancelToken abandon;
    // connect blocks the test's own thread, so the cancel has to come from a second one. It waits
    // for the handshake frame first, so that the cancel meets a connect that has already written
    // and is due an answer.
    std::thread later([&] {
        EXPECT_TRUE(discord.wait_until([&] { return discord.frames().size() == 1; }));
        abandon.cancel();
    });
    EXPECT_FALSE(DiscordIpc::connect(kConfig, endpoint_of(discord), abandon).has_value());
    later.join();
    EXPECT_TRUE(discord.wait_until([&] { return discord.closed_by_client(1); }));
}

TEST(DiscordIpc, IncomingFrameSizes) {
    FakeDiscord discord;
    discord.listen(0);
    auto ipc = DiscordIpc::connect(kConfig, endpoint_of(discord));
    ASSERT_TRUE(ipc.has_value());

    discord.send_frame(3, "");
    auto empty = ipc->read_frame();
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->opcode, 3u);
    EXPECT_EQ(empty->body, "");

    // 65,536 bytes is the largest body accepted; the header further down announces one byte more.
    const std::string largest(65'536, 'x');
    discord.send_frame(1, largest);
    auto full = ipc->read_frame();
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->body, largest);

    // No body follows, so the refusal must rest on the header alone. A reader that tried to
    // collect the body first would wait here for bytes that do not come.
    discord.send_raw(header(1, 65'537));
    EXPECT_FALSE(ipc->read_frame().has_value());
}

TEST(DiscordIpc, StreamEndingInsideAFrameFails) {
    FakeDiscord discord;
    discord.listen(0);
    auto ipc = DiscordIpc::connect(kConfig, endpoint_of(discord));
    ASSERT_TRUE(ipc.has_value());
    // The header promises 10 bytes and 3 arrive before the end of the stream. The partial body
    // must not be returned as a short frame.
    discord.send_raw(header(1, 10) + "abc");
    discord.hang_up();
    EXPECT_FALSE(ipc->read_frame().has_value());
}

TEST(DiscordIpc, WritingToAPeerThatLeftFailsWithoutASignal) {
    // With the default action a SIGPIPE would end this test program.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    FakeDiscord discord;
    discord.listen(0);
    auto ipc = DiscordIpc::connect(kConfig, endpoint_of(discord));
    ASSERT_TRUE(ipc.has_value());
    discord.hang_up();
    // The end of the stream tells that the peer is gone.
    EXPECT_FALSE(ipc->read_frame().has_value());
    // The read above has already seen the end of the stream, so this write meets a closed peer. It
    // has to come back as an error value; reaching the next line shows that no signal was raised.
    EXPECT_FALSE(ipc->write_frame(4, "{}").has_value());
    std::signal(SIGPIPE, previous);
}

// A stream whose peer claims to be another user; everything else is real.
class OtherUserStream final : public platform::LocalStream {
public:
    explicit OtherUserStream(std::unique_ptr<platform::LocalStream> real) : real_(std::move(real)) {}
    platform::OsResult<std::size_t> read_some(std::span<char> buffer) override { return real_->read_some(buffer); }
    platform::OsResult<void> write_all(std::string_view bytes, std::chrono::milliseconds limit) override {
        return real_->write_all(bytes, limit);
    }
    // One more than the id that endpoint_of passes as the expected user, so the two differ whoever
    // runs the test.
    platform::OsResult<std::uint32_t> peer_user_id() const override { return platform::current_user_id() + 1; }
    void interrupt() noexcept override { real_->interrupt(); }

private:
    std::unique_ptr<platform::LocalStream> real_;
};

// Opens real sockets and wraps the stream of socket 0 alone. Failed connects and other sockets
// pass through unchanged, so the search for a usable socket runs as usual.
class OtherUserOnSocketZero final : public platform::LocalConnector {
public:
    platform::OsResult<std::unique_ptr<platform::LocalStream>> connect(const std::filesystem::path& path) override {
        auto stream = platform::system_local_connector()->connect(path);
        if (!stream || path.filename() != "discord-ipc-0") return stream;
        return std::make_unique<OtherUserStream>(std::move(*stream));
    }
};

TEST(DiscordIpc, ASocketOfAnotherUserIsNeverWrittenTo) {
    FakeDiscord discord;
    discord.listen(0);
    discord.listen(1);
    ASSERT_TRUE(DiscordIpc::connect(kConfig, endpoint_of(discord, std::make_shared<OtherUserOnSocketZero>())));
    // Socket 0 was opened, since the owner can be asked for after connecting and not before. A
    // wrong owner is treated like a socket that did not open: the search goes on to socket 1,
    // unlike after a failed handshake.
    EXPECT_EQ(discord.connections(0), 1);
    EXPECT_EQ(discord.connections(1), 1);
    // Once the first connection is closed, nothing more can arrive over it, so the frames checked
    // below are complete for socket 0.
    ASSERT_TRUE(discord.wait_until([&] { return discord.closed_by_client(1); }));
    for (const auto& frame : discord.frames()) EXPECT_EQ(frame.socket, 1);
}

TEST(DiscordIpc, ASocketListenedOnByAnotherUserIsRefused) {
    FakeDiscord discord;
    // Here the system connector is used and the user id is the one the platform reports, not a
    // simulated one. Listening as another user takes rights that an ordinary test run lacks, hence
    // the skip.
    if (!discord.listen_as_user(0, 65534)) GTEST_SKIP() << "needs root to run a listener as another user";
    discord.listen(1);
    ASSERT_TRUE(DiscordIpc::connect(kConfig, endpoint_of(discord)).has_value());
    EXPECT_EQ(discord.connections(1), 1);
    ASSERT_TRUE(discord.wait_until([&] { return discord.connections(0) == 1 && discord.closed_by_client(1); }));
    for (const auto& frame : discord.frames()) EXPECT_EQ(frame.socket, 1);
}

}  // namespace
}  // namespace marlin::presence
