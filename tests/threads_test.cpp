// Work spread over threads: every item runs once, on a thread named below the count asked for.

#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

namespace {

TEST(Threads, EveryItemRunsOnceOnAThreadOfTheOnesAskedFor) {
    for (const size_t threads : {1, 2, 7, 16}) {
        for (const size_t items : {0, 1, 5, 100}) {
            std::vector<std::atomic<int>> runs(items);
            std::vector<std::atomic<int>> on_thread(threads);
            run_on_threads(items, threads, [&](size_t item, size_t worker) {
                ASSERT_LT(item, items);
                ASSERT_LT(worker, threads);
                ++runs[item];
                ++on_thread[worker];
            });
            for (size_t item = 0; item < items; ++item) EXPECT_EQ(1, runs[item]) << threads << " threads, item " << item;
            int total = 0;
            for (const std::atomic<int>& count : on_thread) total += count;
            EXPECT_EQ(static_cast<int>(items), total);
        }
    }
}

// A task that runs out of memory on another thread is the caller's failure, as on its own;
// no item is handed out after it.
TEST(Threads, AnExceptionOfATaskIsThrownOnTheCallersThread) {
    for (const size_t threads : {1, 4}) {
        std::atomic<int> runs{0};
        EXPECT_THROW(run_on_threads(1000, threads,
                                    [&](size_t item, size_t) {
                                        ++runs;
                                        if (item == 3) throw std::bad_alloc();
                                    }),
                     std::bad_alloc);
        if (threads == 1) {
            EXPECT_EQ(4, runs);
        }
    }
}

TEST(Threads, SomeProcessorIsUsable) { EXPECT_GE(usable_processors(), 1u); }

}  // namespace
