#pragma once

// What every framework peer of the end-to-end tests runs in: the program's kind of application
// (a desktop in a main frame window) over an 800 x 600 main frame window, shown, made ready in
// the constructor and taken down in the destructor. Made after the QApplication. Main thread.

#include <memory>

#include <QWidget>

#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/window_object.h"

namespace pelrano::e2e {

class PeerApplication : public CApplication {
public:
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<CDesktop>(); }
};

class PeerSession {
public:
    PeerSession()
    {
        frame.setGeometry(0, 0, 800, 600);
        setMainFrameWindow(&frame);
        frame.show();
        application.IApplication();
    }
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;
    ~PeerSession()
    {
        application.DisposeResources();
        setMainFrameWindow(nullptr);
    }

    QWidget frame;
    PeerApplication application;
};

} // namespace pelrano::e2e
