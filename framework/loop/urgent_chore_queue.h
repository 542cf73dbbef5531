#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "framework/loop/c_chore.h"

namespace pelrano {

// Urgent chores handed to the main thread from any thread. A worker thread cannot touch the
// application's chore lists while the main thread walks them, so it queues its chore here
// (under a mutex) and the run loop drains the queue on the main thread after each event
// step. This is how a finished worker thread's object reaches the main thread for deletion.

// Any thread: takes ownership of the chore; it runs once at the next drain and is deleted. Then
// wakes the main thread's loop (setUrgentChoreWake), so the drain comes after the loop's current
// wait instead of after the idle sleep.
void queueUrgentChore(std::unique_ptr<CChore> chore);

// How queueUrgentChore wakes the main thread's loop: installed by the application while it exists;
// called on the queueing thread, outside the queue's lock. An empty function wakes nothing.
void setUrgentChoreWake(std::function<void()> wake);

// Main thread only: runs every chore queued before the call, in the order they arrived, and
// deletes each after it ran; chores queued meanwhile wait for the next call. When a chore
// raises, it and the chores after it stay queued (they run again at the next drain) and the
// failure passes on. Returns the number of chores that ran to completion.
std::size_t runQueuedUrgentChores();

// Any thread: the number of chores waiting.
std::size_t queuedUrgentChoreCount();

} // namespace pelrano
