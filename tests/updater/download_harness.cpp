/*
 * Drives one download task on the calling thread against a fake channel, and supplies the test
 * clock and progress recorder the task reports to. Items are built by publishing an object on the
 * channel and describing it by size and digest. A full run takes a task stage by stage until it is
 * done or fails, while a single attempt calls the transfer directly with its own credited count.
 * Both build the context and game root anew for each call, so limits changed between calls apply
 * to the next one.
 */
#include "download_harness.hpp"

#include <zstd.h>

#include <filesystem>
#include <stdexcept>

#include "core/crypto/sha256.hpp"
#include "core/updater/download_step.hpp"

namespace marlin::updater::testing {

// --- clock -----------------------------------------------------------------------

runtime::MonotonicClock::time_point InstantClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// The wake callback is dropped: no wait on this clock blocks, so there is nothing to wake.
runtime::Registration InstantClock::on_jump(std::function<void()>) const { return {}; }

// The caller's lock stays held and its condition variable is never used. With the time at 24 h, a
// deadline of 24 h + 2 s records 2 s and moves the time there; waiting again for that same
// deadline records nothing.
void InstantClock::block_until(std::unique_lock<std::mutex>&, std::condition_variable&, time_point deadline) const {
    std::lock_guard lock(mutex_);
    if (deadline > now_) {
        waits_.push_back(deadline - now_);
        now_ = deadline;
    }
}

std::vector<runtime::MonotonicClock::duration> InstantClock::waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

// --- progress --------------------------------------------------------------------

void RecordingProgress::add_download_progress(std::int64_t change, std::uint64_t network_bytes, std::string_view path) {
    Step step{change, network_bytes, std::string(path)};
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(step);
    }
    // Called after the mutex is released, because a callback may read the totals, which take the
    // same non-recursive mutex.
    if (on_step) on_step(step);
}

std::vector<RecordingProgress::Step> RecordingProgress::steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
}

std::int64_t RecordingProgress::downloaded() const {
    std::lock_guard lock(mutex_);
    std::int64_t sum = 0;
    // Changes are signed, so bytes taken back lower the sum: +500 then -200 gives 300.
    for (const auto& s : steps_) sum += s.change;
    return sum;
}

std::uint64_t RecordingProgress::network() const {
    std::lock_guard lock(mutex_);
    std::uint64_t sum = 0;
    for (const auto& s : steps_) sum += s.network;
    return sum;
}

// --- harness ---------------------------------------------------------------------

DownloadHarness::DownloadHarness(test::FakeUpdateChannel::Options channel_options, ClockKind clock_kind)
    : channel(channel_options), client_(channel.client()) {
    const runtime::MonotonicClock& clock = clock_kind == ClockKind::instant
                                               ? static_cast<const runtime::MonotonicClock&>(instant_clock)
                                           : clock_kind == ClockKind::fake ? fake_clock
                                                                           : runtime::real_monotonic_clock();
    auto made = Updater::create(key_.key_text(), cache_.path(), executor, [](models::UpdateStatus) {}, clock);
    if (!made) throw std::runtime_error("the updater cannot be made");
    session_ = channel.session();
    updater = Updater::with_system_layout(std::move(*made), session_);
}

DownloadContext DownloadHarness::context() const {
    return DownloadContext{updater, client_, progress, std::string(test::kStorageHostSuffix), limits};
}

GameRoot DownloadHarness::root() const {
    auto r = open_root(game.path());
    if (!r) throw std::runtime_error("the game folder cannot be opened");
    return *r;
}

PlanEntry DownloadHarness::plain(std::string path, std::string content) {
    PlanEntry item;
    item.path = std::move(path);
    // The size must be read before the content is moved into the channel.
    item.size = content.size();
    item.sha256 = channel.add_object(std::move(content));
    return item;
}

PlanEntry DownloadHarness::compressed(std::string path, const std::string& content,
                                      std::optional<std::uint64_t> declared_size) {
    std::string object = zstd_compress(content);
    PlanEntry item;
    item.path = std::move(path);
    // The item's size and digest describe the expanded content, while its zstd part describes the
    // stored object. A declared size of 10 for 100 bytes of content changes only the former size.
    item.size = declared_size.value_or(content.size());
    item.sha256 = crypto::sha256_hex(content);
    item.zstd = models::Stored{object.size(), std::string()};
    item.zstd->sha256 = channel.add_object(std::move(object));
    return item;
}

namespace {

// Every stage of a task in turn on the calling thread: what a task gives
// when nothing runs beside it.
Result<InstalledFile> run_download_steps(Result<DownloadStep> first, const runtime::CancelToken& cancel) {
    Result<DownloadStep> step = std::move(first);
    while (step && !step->done()) {
        // The stage is taken out of the step before it runs, since its result replaces that step.
        // A finishing stage may hand back another transfer, so the loop counts no stages.
        DownloadStep::Next next = step->take_next();
        step = next(cancel);
    }
    if (!step) return std::unexpected(step.error());
    return std::move(step->installed());
}

}  // namespace

Result<InstalledFile> DownloadHarness::run(const PlanEntry& item, const runtime::CancelToken& cancel) {
    return run_download_steps(download_entry_task(item, context(), root(), cancel), cancel);
}

Result<void> DownloadHarness::attempt(const PlanEntry& item, const runtime::CancelToken& cancel) {
    CreditedBytes credited(*progress, item.path);
    return download_entry(context(), root(), item, partial_download_name(item), credited, cancel);
}

void DownloadHarness::warm_up() {
    auto quiet = std::make_shared<RecordingProgress>();
    PlanEntry item;
    item.path = "warm-up.bin";
    item.size = 2;
    item.sha256 = channel.add_object("ok");
    DownloadContext c = context();
    // A separate recorder keeps these two bytes out of the test's totals and does not fire its
    // step callback.
    c.progress = quiet;
    if (!run_download_steps(download_entry_task(item, c, root(), runtime::CancelToken::none()),
                            runtime::CancelToken::none())) {
        throw std::runtime_error("the warm-up download failed");
    }
    std::filesystem::remove(game.at("warm-up.bin"));
}

std::size_t DownloadHarness::channel_count(const PlanEntry& item) const {
    // Requests are counted by digest, so items with identical objects share one count.
    return channel.channel_requests(item.object_digest()).size();
}

std::size_t DownloadHarness::storage_count(const PlanEntry& item) const {
    return channel.storage_requests(item.object_digest()).size();
}

std::string zstd_compress(std::string_view content) {
    // The bound is large enough for any input of this size, and the buffer is cut to the real
    // length afterwards.
    std::string out(ZSTD_compressBound(content.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3);
    if (ZSTD_isError(n) != 0) throw std::runtime_error("zstd compression failed");
    out.resize(n);
    return out;
}

}  // namespace marlin::updater::testing
