// The real window on a page that signs in, answered late by a task that
// keeps its call after answering: the script context the call came in is
// let go of last on the main thread, never on the task's. Letting go of it
// elsewhere tears the script engine's state down under the main thread.
#include <glib-object.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "main_context_wait.hpp"
#include "page_window.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"

namespace marlin::generated {
const config::EmbeddedAssetTable& secret_fixture();
}  // namespace marlin::generated

namespace marlin {
namespace {

struct ContextWatch {
    // The context of the page's latest message; main thread only.
    JSCContext* latest = nullptr;
    std::atomic<bool> released{false};
    std::thread::id released_on;
    // The engine had let go of its own reference before the answer.
    std::atomic<bool> call_held_it_alone{false};
    std::atomic<bool> page_has_answer{false};
};

gboolean note_context(GSignalInvocationHint*, guint count, const GValue* params, gpointer data) {
    if (count > 1 && JSC_IS_VALUE(g_value_get_object(&params[1]))) {
        static_cast<ContextWatch*>(data)->latest = jsc_value_get_context(JSC_VALUE(g_value_get_object(&params[1])));
    }
    return TRUE;
}

void note_release(gpointer data, GObject*) {
    auto* watch = static_cast<ContextWatch*>(data);
    watch->released_on = std::this_thread::get_id();
    watch->released.store(true);
}

template <class Done>
bool wait_for(Done done) {
    const auto end = std::chrono::steady_clock::now() + test_support::scaled(std::chrono::seconds(20));
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(WindowLateAnswer, TheCallsScriptContextIsLetGoOfOnTheMainThread) {
    ContextWatch watch;
    g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER));
    const guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    ASSERT_NE(signal, 0u);
    const gulong hook = g_signal_add_emission_hook(signal, 0, note_context, &watch, nullptr);

    test_support::TempFolder home;
    test_support::PageRun run;
    run.dispatcher.status = R"({"parts":["late"]})";
    std::thread task;
    run.dispatcher.also = [&](framework::Invocation& invocation) {
        if (invocation.command == "set_language") {
            const json::Value* step = invocation.args.find("step");
            if (step != nullptr && step->is_string() && std::string_view(*step->get_string()) == "answer") {
                watch.page_has_answer.store(true);
            }
            return false;
        }
        if (invocation.command != "login" || watch.latest == nullptr) return false;
        JSCContext* context = watch.latest;
        g_object_weak_ref(G_OBJECT(context), note_release, &watch);
        task = std::thread([&watch, context, responder = std::move(invocation.responder)]() mutable {
            // The engine lets go of its shared context about a second after
            // its last use; from then on the call's is the only reference.
            watch.call_held_it_alone.store(
                wait_for([&] { return g_atomic_int_get(&G_OBJECT(context)->ref_count) <= 1; }));
            responder.resolve(R"({"twoFactorRequired":false})");
            wait_for([&] { return watch.page_has_answer.load(); });
            // The call goes only now, as a command's task lets go of it.
            framework::Responder done = std::move(responder);
        });
        return true;
    };
    test_support::run_page(generated::secret_fixture(), home / "data", home / "cache", run);
    if (task.joinable()) task.join();
    g_signal_remove_emission_hook(signal, hook);
    EXPECT_TRUE(test_support::iterate_until([&] { return watch.released.load(); }));

    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.dispatcher.reports["answer"], R"({"twoFactorRequired":false})");
    EXPECT_TRUE(watch.call_held_it_alone.load());
    ASSERT_TRUE(watch.released.load());
    EXPECT_EQ(watch.released_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace marlin
