#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/server_wind_templ.h"
#include "app/status/status_page.h"
#include "core/text/app_language.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/windows/c_director.h"
#include "framework/windows/c_window.h"
#include "net/sockets/dnssd_binding.h"

namespace pelrano::test {

// A pane's frame in its enclosure: left, top, width, height.
inline std::vector<std::int32_t> placeOf(const CPane* pane)
{
    Rect frame;
    pane->GetFrame(frame);
    const Point at = pane->GetFramePosition();
    return {at.h, at.v, frame.width(), frame.height()};
}

// Loads the DNS-SD library `name` for the object's life, then the program's own again: a page
// built meanwhile asks that library whether DNS-SD is usable.
class DnssdLibraryScope {
public:
    explicit DnssdLibraryScope(const char* name) { setDnssdLibraryName(name); }
    ~DnssdLibraryScope() { setDnssdLibraryName("libdns_sd.so.1"); }
    DnssdLibraryScope(const DnssdLibraryScope&) = delete;
    DnssdLibraryScope& operator=(const DnssdLibraryScope&) = delete;
};

// The main document's part in the main window: it builds the window, keeps every command that
// reaches it and switches pages on the page commands. Main thread.
class ShellDirector : public CDirector {
public:
    explicit ShellDirector(CDirectorOwner* supervisor) : CDirector(supervisor), templ(*this)
    {
        SetWindow(templ.CreateDocumentWindow());
    }
    void ExecuteCommand(std::int32_t command) override
    {
        commands.push_back(command);
        if (!switchPage(templ.pages(), command))
            CDirector::ExecuteCommand(command);
    }
    ServerWindTempl templ;
    std::vector<std::int32_t> commands;
};

// A desktop with the pinned look in English, where build() makes the main window.
class MainWindowTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        pinLook();
        AppLanguage::shared().setLanguage("en-us");
    }
    void TearDown() override
    {
        AppLanguage::shared().setLanguage("en-us");
        DesktopTest::TearDown();
    }
    ShellDirector& build()
    {
        auto* director = new ShellDirector(app.get());
        director->GetWindow()->Select();
        return *director;
    }
};

// The main window built, with the status page's display over its panes.
class StatusPageWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        director = &build();
        page = std::make_unique<StatusPage>(director->templ.statusPanes());
    }
    void TearDown() override
    {
        page.reset();
        MainWindowTest::TearDown();
    }
    const StatusPagePanes& panes() const { return page->panes(); }
    CWindow& window() const { return *director->GetWindow(); }

    ShellDirector* director = nullptr;
    std::unique_ptr<StatusPage> page;
};

} // namespace pelrano::test
