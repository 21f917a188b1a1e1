/*
 * Spreads numbered items over the caller's thread and the threads it starts, all drawing from one
 * atomic counter, so a slow item holds up only its own thread.
 */
#include "platform/threads.h"

#include <atomic>
#include <exception>
#include <vector>

#include "platform/threads_system.h"

namespace {

struct Work {
    const std::function<void(size_t, size_t)>* task;
    size_t items;
    std::atomic<size_t> next{0};
    // The first exception a task threw, which the caller's thread throws again once all have
    // ended; no item is handed out after it.
    std::atomic<bool> failed{false};
    std::exception_ptr failure{};
};

struct Worker {
    Work* work;
    size_t index;
};

void take_items(Work& work, size_t worker) {
    for (size_t item = work.next.fetch_add(1); item < work.items && !work.failed; item = work.next.fetch_add(1)) {
        try {
            (*work.task)(item, worker);
        } catch (...) {
            // The exchange lets one thread alone write failure, which is read only after the
            // joins.
            if (!work.failed.exchange(true)) work.failure = std::current_exception();
        }
    }
}

void worker_body(void* context) {
    const auto* worker = static_cast<const Worker*>(context);
    take_items(*worker->work, worker->index);
}

}  // namespace

void run_on_threads(size_t items, size_t threads, const std::function<void(size_t item, size_t worker)>& task) {
    Work work{&task, items};
    std::vector<Worker> workers;
    // The caller is worker 0: 3 items and 8 threads add workers 1 and 2. The list is filled before
    // threads start, since growing it would move what they point to.
    for (size_t index = 1; index < threads && index < items; ++index) workers.push_back({&work, index});
    std::vector<StartedThread*> started;
    for (Worker& worker : workers) {
        // With a null here the remaining threads, at least the caller's, take all the items.
        if (StartedThread* thread = start_thread(worker_body, &worker)) started.push_back(thread);
    }
    take_items(work, 0);
    for (StartedThread* thread : started) join_thread(thread);
    if (work.failure) std::rethrow_exception(work.failure);
}
