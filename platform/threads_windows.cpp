/*
 * Counts processors and runs threads through Win32; the record made by start_thread is shared with
 * run_body until join_thread has waited, closed the handle and freed it.
 */
#include <windows.h>

#include <bit>

#include "platform/threads.h"
#include "platform/threads_system.h"

struct StartedThread {
    HANDLE handle;
    void (*body)(void*);
    void* context;
};

namespace {

DWORD WINAPI run_body(void* started) {
    const auto* thread = static_cast<const StartedThread*>(started);
    thread->body(thread->context);
    return 0;
}

}  // namespace

size_t usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask has one bit per processor, so 0b1011 counts as 3; it can be zero for a process
    // spanning processor groups, which falls through to the system's count.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<size_t>(std::popcount(static_cast<unsigned long long>(process)));
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

StartedThread* start_thread(void (*body)(void*), void* context) {
    auto* thread = new StartedThread{nullptr, body, context};
    thread->handle = CreateThread(nullptr, 0, run_body, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void join_thread(StartedThread* thread) {
    // The wait comes first: closing the handle does not end the thread, which may still read the
    // record.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}
