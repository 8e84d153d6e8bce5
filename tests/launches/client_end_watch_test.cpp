/*
 * Plays scripted histories against a watch and checks what each pass reports about the clients. An
 * Edition holds the state that the passes share: the processes, the clock, the launch registry and
 * the locked list of instances. Each step changes that state and then makes one pass, so the steps
 * build on each other and their order matters. The scenarios expect a skipped pass at the first
 * look, while a launch is pending, right after it settles and while the list is locked, and a
 * later pass then tells what happened meanwhile.
 */
#include "core/game/launches/client_end_watch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/runtime/fake_clock.hpp"
#include "support/fake_process_table.hpp"

namespace marlin::launches {
namespace {

using models::Instance;
using test_support::FakeProcessTable;

// Each test process gets this base plus its process id as creation time, so pid 7 is created at
// kCreated + 7. The reuse scenario puts kCreated + 99 under the same pid, and that difference
// alone marks it as another process.
constexpr std::uint64_t kCreated = 133'485'408'000'000'000ULL;

// One edition as the watch sees it: its stored list, its launch registry
// and the processes.
struct Edition {
    FakeProcessTable processes;
    runtime::FakeMonotonicClock clock;
    LaunchRegistry registry{clock};
    runtime::AsyncMutex<game::Config> config{game::Config{}};
    std::optional<LaunchSlot> launch;
    // Declared after config, so it is destroyed first and a guard still held never outlives its
    // mutex.
    std::optional<runtime::AsyncMutexGuard<game::Config>> held;
    ClientEndWatch watch;

    // The list entry and the process carry the same creation time, which makes them match. With
    // running false the process table is not told of the pid at all, so the entry looks like a
    // client that ended earlier.
    void record(std::uint32_t pid, bool running = true) {
        if (running) processes.set_running(pid, kCreated + pid);
        config.lock()->instances.push_back(Instance{"key", "", pid, kCreated + pid, false});
    }
    void forget_all() { config.lock()->instances.clear(); }
    // The slot is kept in launch, so the attempt stays pending over the following passes until
    // settle() is called.
    void begin() {
        auto slot = registry.begin("key", clock.now());
        ASSERT_TRUE(slot);
        launch.emplace(std::move(*slot));
    }
    // Needs a begin() before it, since it dereferences launch. The call is qualified because this
    // member hides the free function of the same name. The clock then moves past the cool-down, so
    // a later begin of the key would not be refused for it.
    void settle() {
        launches::settle(*launch, std::nullopt);
        launch.reset();
        clock.advance(kLaunchCooldown);
    }
    ClientsSeen pass() { return watch.pass(config, registry, processes); }
};

using S = ClientsSeen;

TEST(ClientEndWatch, TellsWhenTheLastRunningClientHasEnded) {
    struct Step {
        const char* name;
        std::function<void(Edition&)> change;
        ClientsSeen seen;
    };
    struct Scenario {
        const char* name;
        std::function<void(Edition&)> arrange;
        std::vector<Step> steps;
    };
    const auto nothing = [](Edition&) {};
    const auto end = [](std::uint32_t pid) { return [pid](Edition& e) { e.processes.set_ended(pid); }; };
    const Scenario scenarios[] = {
        {"a client of an earlier run ends",
         [](Edition& e) { e.record(7); },
         {{"first look: the registry is new to it", nothing, S::skipped},
          {"running", nothing, S::running},
          {"ended", end(7), S::ended},
          {"told once", nothing, S::none}}},
        {"entries found already ended are no news",
         [](Edition& e) { e.record(7, false); },
         {{"first", nothing, S::skipped}, {"looked", nothing, S::none}, {"again", nothing, S::none}}},
        {"the last of two",
         [](Edition& e) {
             e.record(7);
             // The two entries differ in pid and creation time. The end of 7 alone must still read
             // as running, because 8 is left.
             e.record(8);
         },
         {{"first", nothing, S::skipped},
          {"both", nothing, S::running},
          {"one left", end(7), S::running},
          {"none left", end(8), S::ended}}},
        {"a client the launcher may not examine counts as running",
         [](Edition& e) {
             // The process exists but cannot be examined. Taking that for an end would report a
             // client gone that may still be running.
             e.record(7);
             e.processes.set_access_denied(7);
         },
         {{"first", nothing, S::skipped}, {"denied", nothing, S::running}, {"ended", end(7), S::ended}}},
        {"a reused process id is not the client",
         [](Edition& e) { e.record(7); },
         {{"first", nothing, S::skipped},
          {"running", nothing, S::running},
          {"another process took the id", [](Edition& e) { e.processes.set_running(7, kCreated + 99); }, S::ended}}},
        {"the end of a client removed from the list by a launch's prune is still told",
         [](Edition& e) { e.record(7); },
         {{"first", nothing, S::skipped},
          {"running", nothing, S::running},
          {"a launch begins", [](Edition& e) { e.begin(); }, S::skipped},
          {"the client ends and the launch, failing, saves the pruned list",
           [](Edition& e) {
               // The process and its list entry vanish in the same step, so the list no longer
               // shows that 7 existed. The end can be told only from what the watch kept of the
               // earlier running pass.
               e.processes.set_ended(7);
               e.forget_all();
               e.settle();
           },
           S::skipped},
          {"told after the registry stood still", nothing, S::ended}}},
        // The page marks a client started when the launch answers, right
        // after the settle: an end told before would be overtaken by it.
        {"a client that ends around its launch's settle is told after it",
         nothing,
         {{"first", nothing, S::skipped},
          {"nothing recorded", nothing, S::none},
          {"a launch begins", [](Edition& e) { e.begin(); }, S::skipped},
          {"its client is recorded", [](Edition& e) { e.record(9); }, S::skipped},
          {"it ends, and the launch settles",
           [](Edition& e) {
               // No pass ever answers running for pid 9, as it is recorded and ends while passes
               // are skipped. Its end is still news, unlike that of entries already ended at the
               // first look, because it joined the list after the watch had begun looking.
               e.processes.set_ended(9);
               e.settle();
           },
           S::skipped},
          {"seen recorded and gone", nothing, S::ended},
          {"once", nothing, S::none}}},
        {"a new client recorded while the earlier one ended is running",
         [](Edition& e) { e.record(7); },
         {{"first", nothing, S::skipped},
          {"running", nothing, S::running},
          {"a launch begins and the earlier client ends",
           [](Edition& e) {
               // The pending launch holds back the end of 7. By the time a pass looks again, 8 is
               // recorded and running, so ended is not reported at all.
               e.begin();
               e.processes.set_ended(7);
           },
           S::skipped},
          {"the new client is recorded, the launch settles",
           [](Edition& e) {
               e.record(8);
               e.settle();
           },
           S::skipped},
          {"running", nothing, S::running}}},
        {"a busy configuration lock skips the pass and loses nothing",
         [](Edition& e) { e.record(7); },
         {{"first", nothing, S::skipped},
          {"running", nothing, S::running},
          {"held while the client ends",
           [](Edition& e) {
               // The thread that holds this guard also calls pass(), so a pass that waited for the
               // lock would never return.
               e.held.emplace(e.config.lock());
               e.processes.set_ended(7);
           },
           S::skipped},
          {"released", [](Edition& e) { e.held.reset(); }, S::ended}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new edition for each scenario, so nothing the watch remembers carries over.
        Edition edition;
        s.arrange(edition);
        for (const Step& step : s.steps) {
            SCOPED_TRACE(step.name);
            step.change(edition);
            EXPECT_EQ(edition.pass(), step.seen);
        }
    }
}

TEST(ClientEndWatch, OnlyReadsTheList) {
    Edition edition;
    edition.record(7);
    edition.record(8, false);
    (void)edition.pass();
    (void)edition.pass();
    // The first pass was skipped and the second saw 7 running, so this end can be told. Entry 8
    // never ran and does not hold it back, and both ended entries must still be in the list
    // afterwards.
    edition.processes.set_ended(7);
    EXPECT_EQ(edition.pass(), S::ended);
    EXPECT_EQ(edition.config.lock()->instances.size(), 2u);
}

}  // namespace
}  // namespace marlin::launches
