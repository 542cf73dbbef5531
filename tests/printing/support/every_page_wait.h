#pragma once

#include <functional>
#include <thread>

#include "printing/convert/cooperative_wait.h"

namespace pelrano::test {

// A wait whose clock moves a second each time it is read, so a controller serves the events at
// every chance (before every page); what the events do is the test's (onServe, and onStep for
// the events a step of waiting serves while a worker lays text out).
class EveryPageWait : public CooperativeWait {
public:
    double now() override { return m_now += 1; }
    void step() override
    {
        if (onStep)
            onStep();
        std::this_thread::yield();
    }
    void serve() override
    {
        ++served;
        if (onServe)
            onServe();
    }
    std::function<void()> onServe;
    std::function<void()> onStep;
    int served = 0;

private:
    double m_now = 0;
};

} // namespace pelrano::test
