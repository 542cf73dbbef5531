#pragma once

#include <atomic>
#include <thread>

namespace pelrano {

// The one thread an object is used on, for the classes whose header says "the loop thread
// only": the thread that made it (Bind::atConstruction) or the first that asks
// (Bind::atFirstUse, for objects made before their thread runs them). The object checks each
// call with PELRANO_ASSERT(m_thread.isCurrent()), which stops the program at the first call
// from another thread instead of letting a race corrupt it; a check is one atomic read and a
// comparison.
class OwningThread {
public:
    enum class Bind { atConstruction, atFirstUse };

    explicit OwningThread(Bind bind = Bind::atFirstUse)
    {
        if (bind == Bind::atConstruction)
            m_id.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    OwningThread(const OwningThread&) = delete;
    OwningThread& operator=(const OwningThread&) = delete;

    // Whether the calling thread is the owning one; with none bound yet, it becomes the owner.
    bool isCurrent() const noexcept
    {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id owner = m_id.load(std::memory_order_relaxed);
        if (owner == self)
            return true;
        if (owner != std::thread::id())
            return false;
        return m_id.compare_exchange_strong(owner, self, std::memory_order_relaxed) || owner == self;
    }

private:
    mutable std::atomic<std::thread::id> m_id{};
};

} // namespace pelrano
