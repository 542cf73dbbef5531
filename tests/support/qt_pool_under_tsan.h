#pragma once

// Under ThreadSanitizer only (the "tsan" presets): the memory accesses of the threads of Qt's
// global thread pool are ignored. Qt alone runs work there (its image conversions, smooth
// scaling and image writers split a picture into parts; the program posts nothing to the pool),
// and Qt, built without the sanitizer, joins that work by its own futex waits, which the
// sanitizer cannot see: every pixel a part wrote would be reported as raced by the thread that
// asked for the picture. What the program's own threads do, Qt's calls on them included (a
// QImage freed while another thread reads its pixels), is still checked. Elsewhere these do
// nothing.

#if defined(__SANITIZE_THREAD__)
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace pelrano::test {

#if defined(__SANITIZE_THREAD__)
// Runs `work` once on each thread the global pool may have, all of them at once (each waits for
// the others, so that no two share a thread), the pool's threads kept from then on (its
// waitForDone would end them). The tasks share nothing but what they read under the mutex, which
// the main thread let go of only after it had handed them all to the pool: whatever the pool
// does with them once a thread is checked again comes after their making in the sanitizer's view.
inline void onEveryQtPoolThread(void (*work)())
{
    static std::mutex mutex;
    static std::condition_variable changed;
    static void (*task)() = nullptr;
    static int count = 0;
    static int arrived = 0;
    static int left = 0;
    static bool handedOver = false;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    std::unique_lock lock(mutex);
    task = work;
    count = pool->maxThreadCount();
    arrived = 0;
    left = 0;
    handedOver = false;
    for (int i = 0; i < count; ++i) {
        pool->start([] {
            std::unique_lock held(mutex);
            task();
            ++arrived;
            changed.notify_all();
            changed.wait(held, [] { return arrived == count && handedOver; });
            ++left;
            changed.notify_all();
        });
    }
    handedOver = true;
    changed.notify_all();
    changed.wait(lock, [] { return left == count; });
}
#endif

// At the start of a test program, once the Qt application is made.
inline void ignoreQtPoolThreads()
{
#if defined(__SANITIZE_THREAD__)
    onEveryQtPoolThread([] { __tsan_ignore_thread_begin(); });
#endif
}

// At its end, before the Qt application goes: a thread must not end with its accesses ignored.
inline void checkQtPoolThreadsAgain()
{
#if defined(__SANITIZE_THREAD__)
    onEveryQtPoolThread([] { __tsan_ignore_thread_end(); });
#endif
}

} // namespace pelrano::test
