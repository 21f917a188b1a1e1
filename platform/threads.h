#pragma once

#include <cstddef>
#include <functional>

// The processors this process may run on (those its affinity allows), at least one.
size_t usable_processors();

// Runs task(item, worker) once for every item below items, on up to threads threads (the
// caller's among them), and returns when all have run. Items are handed out one at a time in
// order; worker, below threads, names the thread that runs the item, so that each thread can
// use buffers of its own. A thread that cannot be started leaves its items to the others. An
// exception that a task throws stops the handing out, and is thrown again on the caller's
// thread once every thread has ended.
void run_on_threads(size_t items, size_t threads, const std::function<void(size_t item, size_t worker)>& task);
