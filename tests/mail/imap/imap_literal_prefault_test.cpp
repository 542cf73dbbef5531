#include "mail/imap/imap_literal_prefault.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "support/patience.h"

namespace pelrano {
namespace {

constexpr std::size_t kMapped = 32 * 1024 * 1024;

// A private anonymous mapping in small pages (a huge page would bring its neighbours in too).
class MappedRoom {
public:
    MappedRoom()
    {
        void* at = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at != MAP_FAILED) {
            m_bytes = static_cast<char*>(at);
            static_cast<void>(::madvise(at, kMapped, MADV_NOHUGEPAGE)); // only a finer count if refused
        }
    }
    ~MappedRoom()
    {
        if (m_bytes != nullptr)
            ::munmap(m_bytes, kMapped);
    }
    MappedRoom(const MappedRoom&) = delete;
    MappedRoom& operator=(const MappedRoom&) = delete;

    char* bytes() const { return m_bytes; }
    // Whether every page of [from, to) is resident (all) or none is (!all).
    bool pages(std::size_t from, std::size_t to, bool all) const
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        from = from / page * page;
        std::vector<unsigned char> flags((to - from + page - 1) / page);
        if (flags.empty())
            return true;
        if (::mincore(m_bytes + from, to - from, flags.data()) != 0)
            return false;
        for (const unsigned char flag : flags) {
            if (((flag & 1) != 0) != all)
                return false;
        }
        return true;
    }
    // Waits until every page of [from, to) is resident.
    bool waitResident(std::size_t from, std::size_t to) const
    {
        const auto until = std::chrono::steady_clock::now() + test::kPatience;
        while (!pages(from, to, true)) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

private:
    char* m_bytes = nullptr;
};

std::size_t pageSize()
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The kernel populates pages writable without touching them (Linux 5.14 and later).
bool kernelPopulates()
{
#ifdef MADV_POPULATE_WRITE
    MappedRoom probe;
    return probe.bytes() != nullptr && ::madvise(probe.bytes(), pageSize(), MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

// The room starts mid-page after bytes of the reply; the worker brings pages in a step at a time
// up to its window past the bytes that arrived and no further, and no byte already read changes.
TEST(IMAPLiteralPrefaultTest, PagesInAheadOfTheReadsAndNoFurther)
{
    if (!kernelPopulates())
        GTEST_SKIP() << "the kernel does not populate pages (MADV_POPULATE_WRITE)";
    MappedRoom mapped;
    char* const bytes = mapped.bytes();
    const std::size_t roomStart = 100;
    const std::size_t length = kMapped - 2 * pageSize();
    const auto ahead = static_cast<std::size_t>(IMAPLiteralPrefault::kAhead);
    const auto step = static_cast<std::size_t>(IMAPLiteralPrefault::kStep);
    const std::string before = "* 1 FETCH (BODY[] {33554000}\r\n";
    std::memcpy(bytes + roomStart - before.size(), before.data(), before.size());

    IMAPLiteralPrefault prefault;
    prefault.start(bytes + roomStart, static_cast<std::int64_t>(length));
    ASSERT_TRUE(prefault.running());
    ASSERT_TRUE(mapped.waitResident(pageSize(), roomStart + ahead - step));
    // The worker waits at its window: nothing past it comes in.
    EXPECT_TRUE(mapped.pages(roomStart + ahead + pageSize(), kMapped, false));

    // Reads bring 12 MB (each byte its own value), some of it where the worker was.
    const std::size_t arrived = 12 * 1024 * 1024;
    for (std::size_t i = 0; i < arrived; ++i)
        bytes[roomStart + i] = static_cast<char>(i % 251);
    prefault.advance(static_cast<std::int64_t>(arrived));
    ASSERT_TRUE(mapped.waitResident(roomStart + arrived, roomStart + arrived + ahead - step));
    EXPECT_TRUE(mapped.pages(roomStart + arrived + ahead + pageSize(), kMapped, false));

    prefault.stop();
    EXPECT_FALSE(prefault.running());
    EXPECT_EQ(std::string(bytes + roomStart - before.size(), before.size()), before);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < arrived; ++i)
        changed += bytes[roomStart + i] != static_cast<char>(i % 251) ? 1 : 0;
    EXPECT_EQ(changed, 0u);
    for (std::size_t i = roomStart + arrived; i < roomStart + arrived + ahead - step; i += 4093)
        ASSERT_EQ(bytes[i], 0) << i;
}

// A stop before the bytes come, a second start over a running worker, and rooms with nothing to do.
TEST(IMAPLiteralPrefaultTest, StopsAndRestartsAtOnce)
{
    if (!kernelPopulates())
        GTEST_SKIP() << "the kernel does not populate pages (MADV_POPULATE_WRITE)";
    MappedRoom mapped;
    IMAPLiteralPrefault prefault;
    prefault.start(mapped.bytes(), static_cast<std::int64_t>(kMapped / 2));
    ASSERT_TRUE(mapped.waitResident(0, pageSize()));
    // The second room's worker replaces the first one, which has stopped at its window.
    prefault.start(mapped.bytes() + kMapped / 2, static_cast<std::int64_t>(kMapped / 2));
    ASSERT_TRUE(mapped.waitResident(kMapped / 2, kMapped / 2 + pageSize()));
    prefault.stop();
    EXPECT_TRUE(
        mapped.pages(static_cast<std::size_t>(IMAPLiteralPrefault::kAhead) + pageSize(), kMapped / 2, false));
    EXPECT_FALSE(prefault.running());

    prefault.start(nullptr, 1 << 20);
    EXPECT_FALSE(prefault.running());
    prefault.start(mapped.bytes(), 0);
    EXPECT_FALSE(prefault.running());
    prefault.stop();
}

} // namespace
} // namespace pelrano
