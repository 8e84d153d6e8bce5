/*
 * Runs a callable to completion on a new pthread with a stack size the caller picks, blocking the
 * calling thread meanwhile.
 */
#include "core/platform/thread.hpp"

#include <pthread.h>

namespace marlin::platform {

namespace {

void* run_work(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

}  // namespace

OsResult<void> run_on_own_thread(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0) return os_fail(ErrorKind::other, "pthread_attr_init", rc);
    int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    // The thread gets only the address of the caller's `work`; that is enough because the join
    // below waits until it has finished.
    if (rc == 0) rc = pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (rc != 0) return os_fail(ErrorKind::other, "pthread_create", rc);
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace marlin::platform
