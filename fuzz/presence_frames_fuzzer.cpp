// The frames of Discord's local IPC as the presence reads them from its
// peer, over any byte stream: the handshake's answer, then frames as the
// worker handles them (a FRAME's event read, a PING answered with a PONG)
// until one ends the connection. Every frame written out is whole.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/platform/local_socket.hpp"
#include "core/presence/config.hpp"
#include "core/presence/discord_ipc.hpp"
#include "core/presence/ipc_frame.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using namespace marlin;

constexpr std::uint32_t kOurUser = 1000;

// The peer: hands out the input in reads of at most `step` bytes and checks
// that each write is one whole frame.
class ScriptedPeer final : public platform::LocalStream {
public:
    ScriptedPeer(std::string_view bytes, std::size_t step) noexcept : bytes_(bytes), step_(step) {}

    platform::OsResult<std::size_t> read_some(std::span<char> buffer) override {
        const std::size_t n = std::min({buffer.size(), step_, bytes_.size()});
        std::memcpy(buffer.data(), bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }
    platform::OsResult<void> write_all(std::string_view bytes, std::chrono::milliseconds) override {
        if (bytes.size() < presence::kFrameHeaderSize) std::abort();
        const auto header = presence::decode_frame_header(bytes);
        if (header.length != bytes.size() - presence::kFrameHeaderSize) std::abort();
        return {};
    }
    platform::OsResult<std::uint32_t> peer_user_id() const override { return kOurUser; }
    void interrupt() noexcept override { bytes_ = {}; }

private:
    std::string_view bytes_;
    std::size_t step_;
};

class OnePeer final : public platform::LocalConnector {
public:
    explicit OnePeer(std::unique_ptr<platform::LocalStream> peer) noexcept : peer_(std::move(peer)) {}
    platform::OsResult<std::unique_ptr<platform::LocalStream>> connect(const std::filesystem::path&) override {
        if (!peer_) return std::unexpected(platform::OsError{platform::ErrorKind::other, ECONNREFUSED, "refused"});
        return std::move(peer_);
    }

private:
    std::unique_ptr<platform::LocalStream> peer_;
};

// What the worker does with one frame; false when the connection ends.
bool handle(presence::DiscordIpc& ipc, const presence::IpcFrame& frame) {
    if (frame.body.size() > presence::kMaxIncomingBody) std::abort();
    switch (frame.opcode) {
        case presence::opcode::kFrame: {
            const auto error = presence::frame_has_event(frame.body, "ERROR");
            return error && !*error;
        }
        case presence::opcode::kPing: return ipc.write_frame(presence::opcode::kPong, frame.body).has_value();
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t step = 1 + input.byte() % 16;
    presence::IpcEndpoint endpoint;
    endpoint.connector = std::make_shared<OnePeer>(std::make_unique<ScriptedPeer>(input.rest(), step));
    endpoint.env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_RUNTIME_DIR") return "/run/user/1000";
        return std::nullopt;
    };
    endpoint.process_id = 4242;
    endpoint.user_id = kOurUser;
    const presence::Config config{"1234567890", "logo", "https://l2marlin.example/"};

    auto ipc = presence::DiscordIpc::connect(config, endpoint);
    if (!ipc) return 0;
    for (;;) {
        auto frame = ipc->read_frame();
        if (!frame || !handle(*ipc, *frame)) break;
    }
    return 0;
}
