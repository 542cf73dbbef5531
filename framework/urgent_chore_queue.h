#pragma once

#include <cstddef>
#include <memory>

#include "framework/c_chore.h"

namespace pelrano {

// Urgent chores handed to the main thread from any thread. A worker thread cannot touch the
// application's chore lists while the main thread walks them, so it queues its chore here
// (under a mutex) and the run loop drains the queue on the main thread after each event
// step. This is how a finished worker thread's object reaches the main thread for deletion.

// Any thread: takes ownership of the chore; it runs once at the next drain and is deleted.
void queueUrgentChore(std::unique_ptr<CChore> chore);

// Main thread only: runs every chore queued before the call, in the order they arrived, and
// deletes each after it ran; chores queued meanwhile wait for the next call. When a chore
// raises, it and the chores after it stay queued (they run again at the next drain) and the
// failure passes on. Returns the number of chores that ran to completion.
std::size_t runQueuedUrgentChores();

// Any thread: the number of chores waiting.
std::size_t queuedUrgentChoreCount();

} // namespace pelrano
