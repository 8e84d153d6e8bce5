#include "core/updater/download_transfer.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/crypto/hex.hpp"
#include "core/crypto/sha256.hpp"
#include "core/net/http_client.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/download_request.hpp"
#include "core/updater/timings.hpp"

namespace marlin::updater {
namespace {

ErrorRecord network_error() noexcept { return ErrorRecord::of(Code::UPDATE_NETWORK); }

// Which request of an attempt an answer belongs to: the channel's, which
// may redirect to the storage host, or the storage host's, which may not.
enum class Hop : std::uint8_t { channel, storage };

// Receives the answers of one attempt; runs on the sending thread, inside
// the HTTP client's handlers.
class ObjectSink {
public:
    ObjectSink(const platform::ConfinedRoot& root, std::string_view name, std::uint64_t offset,
               std::uint64_t object_size, CreditedBytes& credited, PauseGate& gate)
        : root_(root), name_(name), offset_(offset), size_(object_size), credited_(credited), gate_(gate) {}

    const std::optional<ErrorRecord>& failure() const noexcept { return failure_; }
    const std::optional<std::string>& redirect() const noexcept { return redirect_; }

    bool on_head(const net::Response& head, Hop hop) {
        if (hop == Hop::channel && head.status == 307) {
            auto location = redirect_location(head);
            if (!location) return fail(location.error());
            redirect_ = std::move(*location);
            return false;
        }
        bool restart = false;
        if (head.status == 206) {
            if (!content_range_matches(head, offset_, size_)) return fail(network_error());
        } else if (head.status == 200) {
            restart = offset_ > 0;
        } else {
            return fail(network_error());
        }
        if (!content_encoding_acceptable(head)) return fail(network_error());
        return open(restart);
    }

    bool on_body(std::string_view chunk) {
        if (!gate_.pass()) return fail(aborted_error());
        if (chunk.size() > size_ - written_) return fail(download_error());
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        if (auto put = file_.write_all(bytes); !put) {
            credit_part_written();
            return fail(write_error(put.error()));
        }
        written_ += chunk.size();
        credited_.add_received(chunk.size());
        if (hashing_) {
            const auto mark = gate_.clock().now();
            sha_.update(crypto::ByteView(bytes.data(), bytes.size()));
            hashing_ms_ += elapsed_ms(mark, gate_.clock().now());
        }
        return true;
    }

    // The end of the body: the open file when all of the object arrived.
    // What a short body left is forced to disk for the next attempt.
    Result<ReceivedObject> finish() {
        if (!file_.is_open()) return std::unexpected(network_error());
        if (written_ == size_) {
            ReceivedObject received{std::move(file_), std::nullopt, hashing_ms_};
            if (hashing_) received.digest = FileDigest{crypto::to_hex(sha_.finish()), written_};
            return received;
        }
        if (auto flushed = file_.flush(); !flushed) return std::unexpected(write_error(flushed.error()));
        if (auto closed = file_.close(); !closed) return std::unexpected(write_error(closed.error()));
        return std::unexpected(network_error());
    }

private:
    // A write that failed part of the way through still left bytes in the
    // file; they count, so the credit keeps matching the file.
    void credit_part_written() {
        const auto stat = file_.stat();
        if (!stat || stat->size <= written_ || stat->size > size_) return;
        credited_.add_received(stat->size - written_);
        written_ = stat->size;
    }

    bool fail(ErrorRecord error) {
        if (!failure_) failure_ = error;
        return false;
    }

    // A 200 answer to a range request starts the file again. Its credited
    // bytes are taken back only once the file was really cut, so that the
    // job's total never misses bytes the file still holds.
    bool open(bool restart) {
        if (restart) offset_ = 0;
        const auto mode = offset_ > 0 ? platform::WriteMode::append : platform::WriteMode::keep;
        // The job made the staging folder before the first transfer, and
        // the open itself refuses a link at any component; only an open
        // that fails takes the careful road, which makes the folders again
        // and gives the exact error. The transfer slots are few: a look-up
        // in the staging folder waits while other files are being created
        // in it.
        auto file = root_.open_write(name_, mode);
        if (!file) {
            if (auto parent = ensure_parent(root_, name_); !parent) return fail(parent.error());
            file = root_.open_write(name_, mode);
            if (!file) return fail(write_error(file.error()));
        }
        const auto stat = file->stat();
        if (!stat) return fail(write_error(stat.error()));
        if (stat->links != 1) return fail(path_error());
        // Only a file that holds bytes is cut: cutting an empty one would
        // still cost the file system a metadata update per object.
        if (offset_ == 0 && stat->size != 0) {
            if (auto cut = file->truncate(0); !cut) return fail(write_error(cut.error()));
        }
        file_ = std::move(*file);
        written_ = offset_;
        // A file written from its start holds exactly the bytes that pass
        // through here, so they are hashed on their way instead of being
        // read back.
        hashing_ = offset_ == 0;
        if (restart) credited_.set(0);
        return true;
    }

    const platform::ConfinedRoot& root_;
    std::string_view name_;
    std::uint64_t offset_;
    const std::uint64_t size_;
    CreditedBytes& credited_;
    PauseGate& gate_;
    platform::ConfinedFile file_;
    std::uint64_t written_ = 0;
    std::optional<ErrorRecord> failure_;
    std::optional<std::string> redirect_;
    bool hashing_ = false;
    crypto::Sha256 sha_;
    double hashing_ms_ = 0;
};

// Sends one request of the attempt. The handlers' own verdict, when they
// gave one, wins over the transport's.
Result<void> exchange(const DownloadContext& context, net::Request& request, ObjectSink& sink, Hop hop,
                      const runtime::CancelToken& cancel) {
    request.response_timeout = context.limits.head_timeout;
    request.idle_timeout = context.limits.chunk_timeout;
    request.should_abort = [cancel] { return cancel.is_cancelled(); };
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::Response& head) { return sink.on_head(head, hop); };
    handlers.on_body = [&](std::string_view chunk) { return sink.on_body(chunk); };
    const auto sent = context.api.http().send(request, handlers);
    if (sink.failure()) return std::unexpected(*sink.failure());
    if (hop == Hop::channel && sink.redirect()) return {};
    if (!sent) return std::unexpected(cancel.is_cancelled() ? aborted_error() : network_error());
    return {};
}

}  // namespace

Result<ReceivedObject> receive_object(const DownloadContext& context, const platform::ConfinedRoot& root,
                                      const PlanEntry& item, std::string_view download_name, std::uint64_t offset,
                                      CreditedBytes& credited, PauseGate& gate, const runtime::CancelToken& cancel) {
    const auto& session = context.updater->session;
    if (!session) return models::fail(ErrorRecord::session_expired());
    auto prepared = session->authorised_get(file_resource_path(item.object_digest()), cancel);
    if (!prepared) return std::unexpected(prepared.error());
    net::Request request = std::move(*prepared);
    add_channel_headers(request, offset);

    ObjectSink sink(root, download_name, offset, item.object_size(), credited, gate);
    if (auto first = exchange(context, request, sink, Hop::channel, cancel); !first) {
        return std::unexpected(first.error());
    }

    if (const auto& target = sink.redirect()) {
        auto follow = storage_request(context.api, *target, item.object_digest(), context.storage_host_suffix,
                                      context.limits.storage_timeout);
        if (!follow) return std::unexpected(follow.error());
        add_resume_range(*follow, offset);
        if (auto second = exchange(context, *follow, sink, Hop::storage, cancel); !second) {
            return std::unexpected(second.error());
        }
    }
    return sink.finish();
}

}  // namespace marlin::updater
