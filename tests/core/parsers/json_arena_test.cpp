#include "core/parsers/json_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace pelrano {
namespace {

// An object that fills its room, so a block handed out twice or freed early shows as a changed
// pattern (or as a fault under the address sanitizer).
class ArenaProbe {
public:
    ArenaProbe(std::size_t size, unsigned char mark) : m_bytes(size), m_mark(mark)
    {
        std::fill(m_bytes.begin(), m_bytes.end(), mark);
    }
    virtual ~ArenaProbe() = default;

    bool intact() const
    {
        return std::all_of(m_bytes.begin(), m_bytes.end(), [this](unsigned char b) { return b == m_mark; });
    }

private:
    std::vector<unsigned char> m_bytes;
    unsigned char m_mark;
};

class BigProbe : public ArenaProbe {
public:
    explicit BigProbe(unsigned char mark) : ArenaProbe(4, mark) { std::memset(m_room, mark, sizeof(m_room)); }
    bool roomIntact(unsigned char mark) const
    {
        return std::all_of(std::begin(m_room), std::end(m_room),
                           [mark](unsigned char b) { return b == mark; });
    }

private:
    unsigned char m_room[3 * 1024 * 1024];
};

// Objects outlive their arena and are deleted in any order, some on another thread; one larger
// than any block gets a block of its own. Enough are carved to fill blocks of the largest size,
// which are mapped on their own. The leak checker sees every heap block given back.
TEST(JSONArenaTest, ObjectsAreDeletedInAnyOrderAfterTheArena)
{
    std::vector<std::unique_ptr<ArenaProbe>> probes;
    std::unique_ptr<BigProbe> big;
    using CarvedProbe = JSONArenaObject<ArenaProbe>;
    using CarvedBigProbe = JSONArenaObject<BigProbe>;
    {
        JSONArena arena;
        for (int i = 0; i < 200000; ++i) {
            probes.emplace_back(
                new (arena) CarvedProbe(static_cast<std::size_t>(i % 7), static_cast<unsigned char>(i)));
            if (i == 100)
                big.reset(new (arena) CarvedBigProbe(0x5A));
        }
    }
    std::mt19937 random(78);
    std::shuffle(probes.begin(), probes.end(), random);
    std::vector<std::unique_ptr<ArenaProbe>> other(std::make_move_iterator(probes.begin() + 100000),
                                                   std::make_move_iterator(probes.end()));
    probes.resize(100000);
    std::thread elsewhere([&other] {
        for (auto& probe : other) {
            EXPECT_TRUE(probe->intact());
            probe.reset();
        }
    });
    for (auto& probe : probes) {
        EXPECT_TRUE(probe->intact());
        probe.reset();
    }
    elsewhere.join();
    EXPECT_TRUE(big->roomIntact(0x5A));
}

// Objects of every size up to several pages, some given back in part right after carving, hold
// what was written into them while others are carved and deleted around them in any order, on
// two threads; the leak checker sees every block given back. Room given back is carved next.
TEST(JSONArenaTest, ObjectsOfAnySizeKeepTheirRoom)
{
    struct Carving {
        unsigned char* bytes;
        std::size_t size;
        unsigned char mark;
    };
    std::vector<Carving> carvings;
    {
        JSONArena arena;
        std::mt19937 random(5);
        for (int i = 0; i < 20000; ++i) {
            std::size_t size = i % 50 == 0 ? 4000 + random() % 9000 : random() % 300;
            auto* bytes = static_cast<unsigned char*>(arena.allocate(size));
            if (i % 3 == 0 && size > 8) {
                size /= 2;
                arena.shrinkLast(bytes, size);
            }
            const auto mark = static_cast<unsigned char>(i);
            std::memset(bytes, mark, size);
            carvings.push_back({bytes, size, mark});
        }
        auto* first = static_cast<unsigned char*>(arena.allocate(100));
        arena.shrinkLast(first, 10);
        auto* next = static_cast<unsigned char*>(arena.allocate(8));
        EXPECT_EQ(next, first + 16);
        JSONArena::release(first);
        JSONArena::release(next);
    }
    std::mt19937 random(6);
    std::shuffle(carvings.begin(), carvings.end(), random);
    const auto check = [](const Carving& carving) {
        return std::all_of(carving.bytes, carving.bytes + carving.size,
                           [&carving](unsigned char b) { return b == carving.mark; });
    };
    std::thread elsewhere([&] {
        for (std::size_t i = 0; i < carvings.size() / 2; ++i) {
            EXPECT_TRUE(check(carvings[i]));
            JSONArena::release(carvings[i].bytes);
        }
    });
    for (std::size_t i = carvings.size() / 2; i < carvings.size(); ++i) {
        EXPECT_TRUE(check(carvings[i]));
        JSONArena::release(carvings[i].bytes);
    }
    elsewhere.join();
}

// A constructor that raises gives its room back; the arena goes on carving.
TEST(JSONArenaTest, ARaisingConstructorGivesItsRoomBack)
{
    struct Raising {
        Raising() { throw 1; }
    };
    JSONArena arena;
    EXPECT_THROW(new (arena) JSONArenaObject<Raising>, int);
    std::unique_ptr<ArenaProbe> probe(new (arena) JSONArenaObject<ArenaProbe>(3, 7));
    EXPECT_TRUE(probe->intact());
}

} // namespace
} // namespace pelrano
