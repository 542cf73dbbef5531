#pragma once

#include <chrono>
#include <memory>

#include "framework/c_application.h"
#include "framework/c_desktop.h"
#include "framework/c_director.h"
#include "framework/c_window.h"

namespace pelrano::bench {

// The benchmarks' application: the real desktop and nothing else.
class BenchApplication : public CApplication {
public:
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<CDesktop>(); }
};

// A director with one selected document window of the given size at (0, 0).
class BenchDirector : public CDirector {
public:
    BenchDirector(CDirectorOwner* supervisor, std::int32_t width, std::int32_t height) : CDirector(supervisor)
    {
        Rect place{0, 0, width, height};
        SetWindow(new CWindow(&place, false, 0, false, this));
        GetWindow()->Select();
    }
};

// The mean time of one call of work(round), in microseconds.
template <typename Work> double microsecondsPer(int rounds, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work(i);
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

} // namespace pelrano::bench
