// The job's single steps: the low-spec plan, the space the pending files
// need, the required files.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/updater/job_steps.hpp"
#include "core/updater/staging_names.hpp"
#include "support/game_folder.hpp"

namespace marlin::updater {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;

std::string digest(char c) { return std::string(64, c); }

// The plan of a manifest of these files, low-spec off.
JobPlan plan_of(std::vector<models::Entry> files) {
    auto manifest = std::make_shared<models::Manifest>();
    manifest->files = std::move(files);
    return JobPlan(std::move(manifest), false);
}

TEST(PlannedFile, LowSpecChoosesTheVariantOnlyWhenOnAndPresent) {
    models::Entry with_low{"a", 10, digest('a'), models::Stored{5, digest('b')},
                           models::Variant{4, digest('c'), models::Stored{2, digest('d')}}};
    models::Entry without_low{"b", 10, digest('a'), std::nullopt, std::nullopt};

    EXPECT_EQ(planned_file(with_low, true).copy(), (PlanEntry{"a", 4, digest('c'), models::Stored{2, digest('d')}}));
    EXPECT_EQ(planned_file(with_low, false).copy(), (PlanEntry{"a", 10, digest('a'), models::Stored{5, digest('b')}}));
    EXPECT_EQ(planned_file(without_low, true).copy(), (PlanEntry{"b", 10, digest('a'), std::nullopt}));
}

TEST(JobPlan, ViewsTheEntriesAndKeepsTheirManifest) {
    auto manifest = std::make_shared<models::Manifest>();
    manifest->files = {
        {"data/a.bin", 10, digest('a'), models::Stored{5, digest('b')}, models::Variant{4, digest('c'), std::nullopt}},
        {"data/b.bin", 7, digest('d'), std::nullopt, std::nullopt}};
    const JobPlan plan(manifest, true);
    // Every other reference dropped (the memo replaced, the job done with
    // it): the plan's views still read the entries.
    manifest.reset();
    ASSERT_EQ(plan.size(), 2U);
    EXPECT_EQ(plan[0].copy(), (PlanEntry{"data/a.bin", 4, digest('c'), std::nullopt}));
    EXPECT_EQ(plan[1].copy(), (PlanEntry{"data/b.bin", 7, digest('d'), std::nullopt}));
    EXPECT_EQ(JobPlan().size(), 0U);
}

TEST(NeededSpace, CountsWhatThePartialDownloadsStillLack) {
    test_support::GameFolder game;
    auto root = std::move(*open_root(game.path()));
    // Sizes in bytes keep the folder small; the sums are the same.
    const PlanEntry compressed{"big", 300, digest('1'), models::Stored{100, digest('2')}};
    const PlanEntry plain{"small", 10, digest('3'), std::nullopt};

    // Nothing partial yet.
    EXPECT_EQ(*needed_space(*root, std::vector{compressed, plain}), 100 + 300 + 10 + kMiB);

    // A ".part" file is looked up under the name the download resumes from.
    game.sized_file(partial_download_name(compressed), 40);
    EXPECT_EQ(*needed_space(*root, std::vector{compressed}), 60 + 300 + kMiB);

    // Longer than its object: the download starts again, so the object
    // counts whole; exactly as long: nothing is left to fetch.
    game.sized_file(partial_download_name(plain), 11);
    EXPECT_EQ(*needed_space(*root, std::vector{plain}), 10 + kMiB);
    game.sized_file(partial_download_name(plain), 10);
    EXPECT_EQ(*needed_space(*root, std::vector{plain}), kMiB);

    // Nothing pending still keeps the margin.
    EXPECT_EQ(*needed_space(*root, std::vector<PlanEntry>{}), kMiB);
}

TEST(NeededSpace, SaturatesInsteadOfWrapping) {
    test_support::GameFolder game;
    auto root = std::move(*open_root(game.path()));
    const auto huge = std::numeric_limits<std::uint64_t>::max() - 10;
    const PlanEntry item{"a", huge, digest('1'), models::Stored{huge, digest('2')}};
    EXPECT_EQ(*needed_space(*root, std::vector{item}), std::numeric_limits<std::uint64_t>::max());
}

TEST(RequiredFiles, MatchIgnoresAsciiCaseAndNeedsASize) {
    const std::vector<std::string_view> required{"system/L2.exe"};
    EXPECT_TRUE(check_required_files(plan_of({{"SYSTEM/l2.EXE", 1, digest('a'), {}, {}}}).files(), required));
    EXPECT_FALSE(check_required_files(plan_of({{"system/L2.exe", 0, digest('a'), {}, {}}}).files(), required));
    EXPECT_FALSE(check_required_files(plan_of({}).files(), required));
    EXPECT_TRUE(check_required_files(plan_of({}).files(), {}));
}

}  // namespace
}  // namespace marlin::updater
