/*
 * Counts processors and runs threads through pthreads; start_thread allocates the record that
 * run_body reads on the new thread, and join_thread frees it, so a thread is joined exactly once.
 */
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/threads.h"
#include "platform/threads_system.h"

struct StartedThread {
    pthread_t handle;
    void (*body)(void*);
    void* context;
};

namespace {

void* run_body(void* started) {
    // Leaves handle alone: the new thread may run before pthread_create has stored it.
    const auto* thread = static_cast<const StartedThread*>(started);
    thread->body(thread->context);
    return nullptr;
}

}  // namespace

size_t usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<size_t>(CPU_COUNT(&allowed));
    }
    // Reached when the affinity mask cannot be read, as where cpu_set_t is too small for the
    // system's.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

StartedThread* start_thread(void (*body)(void*), void* context) {
    auto* thread = new StartedThread{{}, body, context};
    if (pthread_create(&thread->handle, nullptr, run_body, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void join_thread(StartedThread* thread) {
    pthread_join(thread->handle, nullptr);
    delete thread;
}
