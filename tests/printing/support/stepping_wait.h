#pragma once

#include "printing/cooperative_wait.h"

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
    int steps = 0;

private:
    double m_step;
    double m_now = 1000;
};

} // namespace pelrano::test
