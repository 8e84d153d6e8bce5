#include "core/updater/examination.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/runtime/join_handle.hpp"
#include "core/runtime/spawn.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/folder_lookup.hpp"
#include "core/updater/hashing.hpp"
#include "core/updater/job_steps.hpp"
#include "core/updater/timings.hpp"
#include "core/updater/verification_cache.hpp"

namespace marlin::updater {
namespace {

// Consecutive planned files of one folder. The handle is opened by the first
// unit that needs it and closed after the last one, so that only the
// folders being examined hold a descriptor.
struct FolderRun {
    // A view into the plan's manifest.
    std::string_view path;
    std::size_t units_left = 0;
    std::mutex mutex;
    bool opened = false;
    Result<std::optional<platform::ConfinedFolder>> folder = std::nullopt;
};

struct Unit {
    std::size_t begin = 0;
    std::size_t end = 0;
    FolderRun* run = nullptr;
};

// The answers of one unit, in plan order.
using UnitAnswers = std::vector<Result<Examined>>;

class Examination {
public:
    Examination(const platform::ConfinedRoot& root, std::span<const PlannedFile> plan,
                std::span<const RecordedFile> recorded, const ExaminationSettings& settings)
        : root_(root), plan_(plan), recorded_(recorded), settings_(settings) {
        split_into_units();
    }

    std::size_t unit_count() const noexcept { return units_.size(); }

    // A thread that helps: takes the next unit while it is not too far ahead
    // of the answers handed back, until there are none or the examination
    // stops.
    void help(PauseGate gate) {
        HashScratch scratch;
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] {
                    return stopped_ || next_ >= units_.size() || next_ < handed_ + kExaminationWindowUnits;
                });
                if (stopped_ || next_ >= units_.size()) return;
                index = next_++;
            }
            UnitAnswers answers;
            bool lost = false;
            try {
                answers = examine_unit(units_[index], gate, scratch);
            } catch (...) {
                lost = true;
            }
            deliver(index, std::move(answers), lost);
        }
    }

    // The calling thread: hands every unit's answers to the sink in order,
    // examining a unit itself when no helper took it yet (so that it never
    // waits for work nobody does).
    Result<void> hand_back(PauseGate gate, const ExaminationSink& sink) {
        HashScratch scratch;
        for (std::size_t index = 0; index < units_.size(); ++index) {
            UnitAnswers answers;
            bool own = false;
            {
                std::unique_lock lock(mutex_);
                if (next_ == index) {
                    ++next_;
                    own = true;
                } else {
                    Slot& slot = slots_[index % kExaminationWindowUnits];
                    awaited_ = index;
                    ready_.wait(lock, [&] { return slot.state != Slot::State::waiting; });
                    awaited_ = kNoUnit;
                    if (slot.state == Slot::State::lost) {
                        answers.push_back(std::unexpected(read_error()));
                    } else {
                        answers = std::move(slot.answers);
                    }
                    slot = Slot{};
                }
            }
            if (own) answers = examine_unit(units_[index], gate, scratch);
            {
                std::lock_guard lock(mutex_);
                handed_ = index + 1;
            }
            // One more unit fits in the window: one helper may take it.
            room_.notify_one();
            const Unit& unit = units_[index];
            for (std::size_t i = 0; i < answers.size(); ++i) {
                if (auto ok = sink(unit.begin + i, std::move(answers[i])); !ok) return ok;
            }
        }
        return {};
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        ready_.notify_all();
    }

private:
    void split_into_units() {
        std::size_t runs = 0;
        std::string_view last;
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            const auto folder = split_at_folder(plan_[i].path()).folder;
            if (i == 0 || folder != last) ++runs;
            last = folder;
        }
        runs_ = std::make_unique<FolderRun[]>(runs);
        FolderRun* run = nullptr;
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            const auto folder = split_at_folder(plan_[i].path()).folder;
            if (run == nullptr || folder != run->path) {
                run = run == nullptr ? &runs_[0] : run + 1;
                run->path = folder;
            } else if (units_.back().end - units_.back().begin < kExaminationUnitFiles) {
                units_.back().end = i + 1;
                continue;
            }
            units_.push_back(Unit{i, i + 1, run});
            ++run->units_left;
        }
    }

    // Never allocates: the slot of a unit was made before any thread started
    // (a unit is taken only while it lies within the window of the answers
    // handed back, so its slot is free).
    void deliver(std::size_t index, UnitAnswers&& answers, bool lost) noexcept {
        bool awaited = false;
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[index % kExaminationWindowUnits];
            slot.answers = std::move(answers);
            slot.state = lost ? Slot::State::lost : Slot::State::ready;
            awaited = awaited_ == index;
        }
        // Only the calling thread waits for answers, and only for one unit
        // at a time: waking it for any other would cost a switch for nothing.
        if (awaited) ready_.notify_one();
    }

    // Throws only when memory runs out; the folder is released either way.
    UnitAnswers examine_unit(const Unit& unit, PauseGate& gate, HashScratch& scratch) {
        struct Release {
            FolderRun& run;
            ~Release() { release_run(run); }
        } release{*unit.run};
        UnitAnswers answers;
        answers.reserve(unit.end - unit.begin);
        // One pause point per unit: the look-ups of a unit take a moment,
        // and the pause flag is shared by every thread (the job itself
        // waits before each file it takes, and a hash before each read).
        if (!gate.pass()) {
            answers.push_back(std::unexpected(read_error()));
            return answers;
        }
        const auto& folder = open_run(*unit.run);
        for (std::size_t i = unit.begin; i < unit.end; ++i) {
            answers.push_back(examine_file(i, folder, gate, scratch));
            if (!answers.back()) break;  // nothing after a failure is used
        }
        return answers;
    }

    const Result<std::optional<platform::ConfinedFolder>>& open_run(FolderRun& run) {
        std::lock_guard lock(run.mutex);
        if (!run.opened) {
            run.folder = open_lookup_folder(root_, run.path);
            run.opened = true;
        }
        return run.folder;
    }

    static void release_run(FolderRun& run) {
        std::lock_guard lock(run.mutex);
        if (--run.units_left == 0) run.folder = std::nullopt;
    }

    Result<Examined> examine_file(std::size_t index, const Result<std::optional<platform::ConfinedFolder>>& folder,
                                  PauseGate& gate, HashScratch& scratch) {
        const PlannedFile& item = plan_[index];
        const std::string_view path = item.path();
        Examined found;

        const auto start = gate.clock().now();
        if (!folder) return std::unexpected(folder.error());
        std::optional<Metadata> meta;
        if (*folder && !path.empty()) {
            auto looked = folder_metadata(**folder, split_at_folder(path).name);
            if (!looked) return std::unexpected(looked.error());
            meta = std::move(*looked);
        }
        if (meta) {
            if (!meta->is_regular()) return std::unexpected(path_error());
            found.stamp = file_stamp(*meta);
        }
        // The end of the look-up is the start of the comparison.
        auto mark = gate.clock().now();
        found.metadata_ms = elapsed_ms(start, mark);

        const bool forced_hash = settings_.full_verification || under_folder(path, settings_.system_dir);
        const RecordedFile* entry = index < recorded_.size() ? &recorded_[index] : nullptr;
        found.cache_hit =
            found.stamp && entry && entry->listed && entry->planned_digest && entry->stamp == *found.stamp;
        found.comparison_ms = elapsed_ms(mark, gate.clock().now());

        if (!found.stamp || found.stamp->size != item.size()) return found;
        if (found.cache_hit && !forced_hash) {
            found.verdict = Examined::Verdict::cached;
            return found;
        }
        mark = gate.clock().now();
        auto file = (**folder).open_read(split_at_folder(path).name);
        if (!file) return std::unexpected(read_error());
        auto hashed = hash_open_file(*file, path, gate, scratch);
        if (!hashed) return std::unexpected(hashed.error());
        found.hashing_ms = elapsed_ms(mark, gate.clock().now());
        found.hashed_bytes = hashed->bytes;
        found.verdict = hashed->digest == item.sha256() ? Examined::Verdict::verified : Examined::Verdict::corrupt;
        return found;
    }

    const platform::ConfinedRoot& root_;
    std::span<const PlannedFile> plan_;
    std::span<const RecordedFile> recorded_;
    const ExaminationSettings& settings_;
    std::unique_ptr<FolderRun[]> runs_;
    std::vector<Unit> units_;

    static constexpr std::size_t kNoUnit = static_cast<std::size_t>(-1);
    std::mutex mutex_;
    // Helpers wait here for room in the window, the calling thread on
    // `ready_` for the unit it hands back next (`awaited_`).
    std::condition_variable room_;
    std::condition_variable ready_;
    std::size_t awaited_ = kNoUnit;
    std::size_t next_ = 0;    // the next unit nobody took yet
    std::size_t handed_ = 0;  // units whose answers went to the sink
    bool stopped_ = false;
    struct Slot {
        enum class State : std::uint8_t { waiting, ready, lost };
        State state = State::waiting;
        UnitAnswers answers;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(kExaminationWindowUnits);
};

}  // namespace

Result<void> examine_plan(const platform::ConfinedRoot& root, std::span<const PlannedFile> plan,
                          std::span<const RecordedFile> recorded, const ExaminationSettings& settings,
                          const runtime::CancelToken& cancel, const MakeGate& make_gate, const ExaminationSink& sink) {
    Examination examination(root, plan, recorded, settings);
    // Cancelled once the answers are no longer wanted: a helper in the
    // middle of a large file stops at its next read.
    runtime::CancelToken stop = cancel.child();
    const std::size_t helpers = std::min(std::max<std::size_t>(settings.threads, 1) - 1,
                                         examination.unit_count() > 0 ? examination.unit_count() - 1 : 0);

    std::vector<runtime::JoinHandle<void>> running;
    // Every helper is stopped and waited for on every way out: they use the
    // plan, the root and the sink's data.
    struct StopAndJoin {
        Examination& examination;
        runtime::CancelToken& stop;
        std::vector<runtime::JoinHandle<void>>& running;
        ~StopAndJoin() {
            stop.cancel();
            examination.stop();
            for (auto& helper : running) (void)helper.join_result();
        }
    } stop_and_join{examination, stop, running};
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            running.push_back(runtime::spawn_blocking(
                [&examination, gate = make_gate(stop)]() mutable { examination.help(std::move(gate)); }));
        } catch (...) {
            break;  // fewer helpers; the calling thread does what they leave
        }
    }
    return examination.hand_back(make_gate(stop), sink);
}

}  // namespace marlin::updater
