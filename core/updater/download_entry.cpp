#include "core/updater/download_entry.hpp"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/platform/log.hpp"
#include "core/runtime/sleep.hpp"
#include "core/runtime/spawn.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/download_transfer.hpp"
#include "core/updater/hashing.hpp"
#include "core/updater/install_file.hpp"
#include "core/updater/log_domain.hpp"
#include "core/updater/staging_names.hpp"
#include "core/updater/verification_cache.hpp"
#include "core/updater/zstd_decode.hpp"

namespace marlin::updater {
namespace {

bool ends_task(const ErrorRecord& error) noexcept {
    return error.code == Code::UPDATE_PATH || error.code == Code::UPDATE_WRITE || error.code == Code::UPDATE_SPACE;
}

// The blocking work is always joined: it borrows nothing, but an attempt
// must not go on (or end) while it still writes into a staging file. A
// task the pool lost gives `lost`.
template <class Work>
auto run_blocking(Work work, const runtime::CancelToken& cancel, ErrorRecord lost) -> std::invoke_result_t<Work&> {
    auto handle = runtime::spawn_blocking(std::move(work), cancel.child());
    auto outcome = handle.join_result();
    if (!outcome) return std::unexpected(lost);
    return std::move(*outcome);
}

Result<std::string> hash_staged(const DownloadContext& context, const GameRoot& root, const std::string& path,
                                const runtime::CancelToken& cancel) {
    return run_blocking(
        [root, path, gate = context.updater->pause_gate(cancel),
         timings = context.updater->status.shared_timings()]() mutable {
            return hash_file_blocking(std::move(root), std::move(path), std::move(gate), std::move(timings));
        },
        cancel, read_error());
}

Result<void> flush_and_close(platform::ConfinedFile& file) {
    if (auto flushed = file.flush(); !flushed) return std::unexpected(write_error(flushed.error()));
    if (auto closed = file.close(); !closed) return std::unexpected(write_error(closed.error()));
    return {};
}

// A resumed download file that has just arrived is forced to disk while it
// is hashed: the flush waits on the disk, the hash reads back what the page
// cache holds, so neither waits for the other. The outcome is that of the
// two in turn: a failed flush ("UPDATE_WRITE") wins over whatever the hash
// found and stops the hash (or its pause wait) at once, and the gate is
// passed before the hash starts. The flush itself cannot be aborted: it
// always runs and is always joined.

Result<std::string> flush_and_hash(const DownloadContext& context, const GameRoot& root, const std::string& path,
                                   platform::ConfinedFile file, const runtime::CancelToken& cancel) {
    runtime::CancelToken verifying = cancel.child();
    auto flushing = runtime::spawn_blocking(
        [file = std::move(file), verifying]() mutable -> Result<void> {
            auto done = flush_and_close(file);
            if (!done) verifying.cancel();
            return done;
        },
        runtime::CancelToken::none());
    std::optional<Result<std::string>> digest;
    if (PauseGate gate = context.updater->pause_gate(verifying); gate.pass()) {
        digest = hash_staged(context, root, path, verifying);
    }
    auto flushed = flushing.join_result();
    if (!flushed) return std::unexpected(write_error());
    if (!*flushed) return std::unexpected(flushed->error());
    if (!digest) return std::unexpected(aborted_error());
    return std::move(*digest);
}

// A download file whose digest was taken as it arrived: only the flush is
// left before the digest stands (a failed flush, "UPDATE_WRITE", wins), and
// the gate is passed as before any verification. The flush cannot be
// aborted: it always runs to its end, on the calling thread, which is one
// of the job's finishing threads. The hash is counted like one that read
// the file back.
Result<std::string> flush_hashed(const DownloadContext& context, ReceivedObject received, PauseGate& gate) {
    if (auto flushed = flush_and_close(received.file); !flushed) return std::unexpected(flushed.error());
    if (!gate.pass()) return std::unexpected(aborted_error());
    context.updater->status.shared_timings()->update([&](models::UpdateTimings& t) {
        t.hashingMs += received.hashing_ms;
        t.hashedFiles += 1;
        t.hashBytes += received.digest->bytes;
    });
    return std::move(received.digest->digest);
}

// Expansion of a verified compressed object; gives the staged file's name.
Result<std::string> expand(const DownloadContext& context, const GameRoot& root, const PlanEntry& item,
                           std::string_view download_name, CreditedBytes& credited, PauseGate& gate,
                           const runtime::CancelToken& cancel) {
    if (!gate.pass()) return std::unexpected(aborted_error());
    std::string decoded = expanded_file_name(item);
    const auto digest = run_blocking(
        [root, download = std::string(download_name), decoded, size = item.size,
         pause = context.updater->pause_gate(cancel)]() mutable {
            return decode_zstd_blocking(std::move(root), std::move(download), std::move(decoded), size,
                                        std::move(pause));
        },
        cancel, read_error());
    if (digest && *digest == item.sha256) {
        if (auto removed = root->remove_file(download_name); !removed) {
            return std::unexpected(write_error(removed.error()));
        }
        return decoded;
    }
    (void)root->remove_file(decoded);
    // The object itself verified: an abort keeps it for the next job.
    if (cancel.is_cancelled()) return std::unexpected(aborted_error());
    if (auto removed = root->remove_file(download_name); !removed) return std::unexpected(write_error(removed.error()));
    credited.set(0);
    return std::unexpected(digest ? download_error() : digest.error());
}

// What the network half of an attempt leaves for its disk half: the
// download file as it arrived, still open; none when the download file was
// complete already and no request was sent.
struct Arrived {
    std::optional<ReceivedObject> received;
};

// The network half of an attempt: the resume offset and its credit, then
// the rest of the object, unless the download file holds all of it.
Result<Arrived> transfer_part(const DownloadContext& context, const platform::ConfinedRoot& folder,
                              const PlanEntry& item, std::string_view download_name, CreditedBytes& credited,
                              PauseGate& gate, const runtime::CancelToken& cancel) {
    const std::uint64_t object_size = item.object_size();
    const auto guard = safe_metadata(folder, download_name);
    if (!guard) return std::unexpected(guard.error());
    std::uint64_t offset = *guard ? (*guard)->length : 0;
    if (offset > object_size) {
        if (auto removed = folder.remove_file(download_name); !removed) {
            return std::unexpected(write_error(removed.error()));
        }
        offset = 0;
    }
    credited.set(offset);

    if (offset >= object_size) {
        const auto again = safe_metadata(folder, download_name);
        if (again && again->has_value()) return Arrived{};
    }
    auto received = receive_object(context, folder, item, download_name, offset, credited, gate, cancel);
    if (!received) return std::unexpected(received.error());
    return Arrived{std::move(*received)};
}

// The disk half of an attempt: the download file forced to disk and its
// digest checked, a compressed object expanded, and the result moved into
// place; gives the installed file as it was looked up after the move.
Result<Metadata> finish_part(const DownloadContext& context, const GameRoot& root, const PlanEntry& item,
                             std::string_view download_name, CreditedBytes& credited, PauseGate& gate, Arrived arrived,
                             const runtime::CancelToken& cancel) {
    const platform::ConfinedRoot& folder = *root;
    std::optional<Result<std::string>> digest;
    if (!arrived.received) {
        if (!gate.pass()) return std::unexpected(aborted_error());
        digest = hash_staged(context, root, std::string(download_name), cancel);
    } else if (arrived.received->digest) {
        digest = flush_hashed(context, std::move(*arrived.received), gate);
    } else {
        digest = flush_and_hash(context, root, std::string(download_name), std::move(arrived.received->file), cancel);
    }
    // An abort's own code stands in for what the abort caused, never for a
    // failure that ends the task (a failed flush among them).
    if (!*digest) {
        return std::unexpected(cancel.is_cancelled() && !ends_task(digest->error()) ? aborted_error()
                                                                                    : digest->error());
    }
    if (**digest != item.object_digest()) {
        if (auto removed = folder.remove_file(download_name); !removed) {
            return std::unexpected(write_error(removed.error()));
        }
        credited.set(0);
        return std::unexpected(download_error());
    }

    std::string staged(download_name);
    if (item.zstd) {
        auto decoded = expand(context, root, item, download_name, credited, gate, cancel);
        if (!decoded) return std::unexpected(decoded.error());
        staged = std::move(*decoded);
    }

    if (!gate.pass()) return std::unexpected(aborted_error());
    return install_staged_file(folder, staged, item.path);
}

// The state one task carries from stage to stage. It stays at one address,
// since the credited count names the file through a view of the item's path.
struct TaskState {
    TaskState(PlanEntry planned, const DownloadContext& shared, GameRoot game)
        : item(std::move(planned)),
          context(shared),
          root(std::move(game)),
          download_name(partial_download_name(item)),
          credited(*context.progress, item.path) {}

    PlanEntry item;
    DownloadContext context;
    GameRoot root;
    std::string download_name;
    CreditedBytes credited;
    int attempt = 0;
    // The failure of the attempt before, when this one is a retry: its wait
    // comes first.
    std::optional<ErrorRecord> retry_after;
};
using State = std::unique_ptr<TaskState>;

// After a failed attempt: true when another one follows, which is then
// noted in the state.
bool retry(TaskState& state, const ErrorRecord& error, const runtime::CancelToken& cancel) {
    if (ends_task(error) || cancel.is_cancelled() || state.attempt + 1 >= kDownloadAttempts) return false;
    ++state.attempt;
    state.retry_after = error;
    return true;
}

// A stage never throws: what escapes it fails the task.
template <class Body>
Result<DownloadStep> guarded(const char* where, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        platform::log::caught(kLogDomain, where);
        return std::unexpected(download_error());
    }
}

Result<DownloadStep> finish_stage(State state, Arrived arrived, const runtime::CancelToken& cancel);

// Attempts up to their network half, in a transfer slot: the retry wait of
// a failed attempt before, the pause check, then the transfer; the rest of
// a successful one goes to a finishing slot.
Result<DownloadStep> transfer_stage(State state, const runtime::CancelToken& cancel) {
    return guarded("download_entry_task", [&]() -> Result<DownloadStep> {
        TaskState& s = *state;
        PauseGate gate = s.context.updater->pause_gate(cancel);
        for (;;) {
            if (s.retry_after) {
                const auto delay = kFirstRetryDelay * (1 << (s.attempt - 1));
                if (runtime::sleep_for(delay, s.context.updater->clock(), cancel) == runtime::SleepResult::cancelled) {
                    return std::unexpected(*s.retry_after);
                }
                s.retry_after.reset();
            }
            if (!gate.pass()) return std::unexpected(aborted_error());
            auto got = transfer_part(s.context, *s.root, s.item, s.download_name, s.credited, gate, cancel);
            if (got) {
                return DownloadStep::then(
                    DownloadStep::Stage::finish,
                    [state = std::move(state), got = std::move(*got)](const runtime::CancelToken& token) mutable {
                        return finish_stage(std::move(state), std::move(got), token);
                    });
            }
            if (!retry(s, got.error(), cancel)) return std::unexpected(got.error());
        }
    });
}

// The rest of an attempt, then the installed file's stamp; a failure that
// is tried again goes back to a transfer slot.
Result<DownloadStep> finish_stage(State state, Arrived arrived, const runtime::CancelToken& cancel) {
    return guarded("download_entry_task", [&]() -> Result<DownloadStep> {
        TaskState& s = *state;
        PauseGate gate = s.context.updater->pause_gate(cancel);
        auto done =
            finish_part(s.context, s.root, s.item, s.download_name, s.credited, gate, std::move(arrived), cancel);
        if (!done) {
            if (!retry(s, done.error(), cancel)) return std::unexpected(done.error());
            return DownloadStep::then(DownloadStep::Stage::transfer,
                                      [state = std::move(state)](const runtime::CancelToken& token) mutable {
                                          return transfer_stage(std::move(state), token);
                                      });
        }
        const auto stamp = file_stamp(*done);
        if (!stamp) return std::unexpected(write_error());
        return InstalledFile{s.item.path, models::Cached{s.item.sha256, *stamp}};
    });
}

}  // namespace

Result<void> download_entry(const DownloadContext& context, const GameRoot& root, const PlanEntry& item,
                            std::string_view download_name, CreditedBytes& credited,
                            const runtime::CancelToken& cancel) {
    PauseGate gate = context.updater->pause_gate(cancel);
    auto arrived = transfer_part(context, *root, item, download_name, credited, gate, cancel);
    if (!arrived) return std::unexpected(arrived.error());
    auto done = finish_part(context, root, item, download_name, credited, gate, std::move(*arrived), cancel);
    if (!done) return std::unexpected(done.error());
    return {};
}

Result<DownloadStep> download_entry_task(PlanEntry item, const DownloadContext& context, GameRoot root,
                                         const runtime::CancelToken& cancel) noexcept {
    return guarded("download_entry_task", [&]() -> Result<DownloadStep> {
        if (!context.updater || !context.progress || !root) return std::unexpected(download_error());
        return transfer_stage(std::make_unique<TaskState>(std::move(item), context, std::move(root)), cancel);
    });
}

}  // namespace marlin::updater
