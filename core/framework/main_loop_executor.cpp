/*
 * Posted work collects in a locked queue that the executor shares with its pending GLib source, so
 * a source that fires after the executor is gone still finds a valid, closed queue. One source
 * takes the whole queue as a batch and runs it unlocked. Closing empties the queue and turns later
 * posts away.
 */
#include "core/framework/main_loop_executor.hpp"

#include <glib.h>

#include <deque>
#include <mutex>

#include "core/framework/log_domain.hpp"
#include "core/platform/log.hpp"

namespace marlin::framework {

struct MainLoopExecutor::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool scheduled = false;
    bool closed = false;
};

namespace {

gboolean run_queued(gpointer data) {
    auto& queue = **static_cast<std::shared_ptr<MainLoopExecutor::Queue>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex);
        if (!queue.closed) batch.swap(queue.work);
        // Cleared before the batch runs, so work that posts more work attaches a new source.
        queue.scheduled = false;
    }
    for (auto& work : batch) {
        try {
            work();
        } catch (...) {
            platform::log::caught(kLogDomain, "posted work failed");
        }
    }
    return G_SOURCE_REMOVE;
}

void release_queue(gpointer data) { delete static_cast<std::shared_ptr<MainLoopExecutor::Queue>*>(data); }

}  // namespace

MainLoopExecutor::MainLoopExecutor() : queue_(std::make_shared<Queue>()) {}

MainLoopExecutor::~MainLoopExecutor() { close(); }

void MainLoopExecutor::close() {
    // Declared before the lock, so the dropped work is destroyed after the unlock: its destructors
    // may wake a waiter or post again.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->work);
}

void MainLoopExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->closed) return;
        queue_->work.push_back(std::move(work));
        if (queue_->scheduled) return;
        queue_->scheduled = true;
    }
    GSource* source = g_idle_source_new();
    // An idle source's own default priority is lower and would let redraws hold the work back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_queued, new std::shared_ptr<Queue>(queue_), release_queue);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace marlin::framework
