#pragma once

#include <thread>

#include "printing/convert/cooperative_wait.h"

namespace pelrano::test {

// A clock that moves only when waited on, by a fixed step per wait step.
class SteppingWait : public CooperativeWait {
public:
    explicit SteppingWait(double stepSeconds = 0.1) : m_step(stepSeconds) {}
    double now() override { return m_now; }
    void step() override
    {
        m_now += m_step;
        ++steps;
    }
    // From now on the clock stands still: a wait ends only when what it waits for comes, however
    // slowly a loaded machine brings it.
    void standStill() { m_step = 0; }
    // The clock moves again, by this step per wait step.
    void moveBy(double stepSeconds) { m_step = stepSeconds; }
    // Work done meanwhile (an outside program running) takes no time on this clock, however
    // long it really takes.
    void serve() override
    {
        ++served;
        std::this_thread::yield();
    }
    int steps = 0;
    int served = 0;

private:
    double m_step;
    double m_now = 1000;
};

} // namespace pelrano::test
