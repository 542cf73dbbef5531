#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>

#include <QWidget>

#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_director.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_object.h"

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

// Qt's offscreen platform unless the caller chose one; call before making the QApplication.
inline void useOffscreenPlatform()
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// A main frame window, the application and one document window of the given size, made in
// that order (after the QApplication) and taken down again in reverse.
class BenchWindow {
public:
    BenchWindow(std::int32_t width, std::int32_t height)
    {
        m_frame.setGeometry(0, 0, width + 40, height + 60);
        setMainFrameWindow(&m_frame);
        m_frame.show();
        m_application = std::make_unique<BenchApplication>();
        m_application->IApplication();
        m_director = new BenchDirector(m_application.get(), width, height);
    }
    ~BenchWindow()
    {
        m_director->Close(true);
        m_application->DisposeResources();
        m_application.reset();
        setMainFrameWindow(nullptr);
    }
    CWindow& window() { return *m_director->GetWindow(); }

private:
    QWidget m_frame;
    std::unique_ptr<BenchApplication> m_application;
    BenchDirector* m_director = nullptr;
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
