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
