#include "server/requests/serving_turns.h"

#include "platform/event_loop.h"

namespace pelrano {

bool ServingTurns::takeTurn()
{
    if (m_passes >= kPassesPerRound)
        return false;
    if (m_passes == 0) {
        // Tasks posted from now on (the passes refused this round) run after this one, which
        // the loop reaches only once it has served the events that came meanwhile.
        m_loop.post([this, life = m_life.watch()] {
            if (life.alive())
                m_passes = 0;
        });
    }
    ++m_passes;
    return true;
}

} // namespace pelrano
