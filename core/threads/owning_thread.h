#pragma once

#include <thread>

namespace pelrano {

// The one thread an object is used on, for the classes whose header says "the loop thread
// only": the thread that made it, which is the thread that makes and runs the object's loop.
// The object checks each call with PELRANO_ASSERT(m_thread.isCurrent()), which stops the
// program at the first call from another thread instead of letting a race corrupt it; a check
// is a read of a value fixed at construction and a comparison.
class OwningThread {
public:
    OwningThread() = default;
    OwningThread(const OwningThread&) = delete;
    OwningThread& operator=(const OwningThread&) = delete;

    // Whether the calling thread is the one that made the object.
    bool isCurrent() const noexcept { return std::this_thread::get_id() == m_id; }

private:
    const std::thread::id m_id = std::this_thread::get_id();
};

} // namespace pelrano
