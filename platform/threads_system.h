#pragma once

// What platform/threads.cpp takes from each system: starting a thread and waiting for it.

// A started thread, to wait for.
struct StartedThread;

// Starts body(context) on a thread of its own; nullptr where none can be started.
StartedThread* start_thread(void (*body)(void*), void* context);

// Waits until the thread has ended, and lets it go.
void join_thread(StartedThread* thread);
