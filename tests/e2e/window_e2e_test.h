#pragma once

// The fixture of the end-to-end cases that drive the desktop program on a private X display:
// the sandbox, its display, and the view dump the program writes on SIGUSR1.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/private_avahi.h"
#include "e2e/program_run.h"

namespace pelrano::e2e {

class WindowE2ETest : public ::testing::Test {
protected:
    // Starts the display and points the sandbox's programs at the shared discovery daemon, the X
    // libraries' leak suppressions and the dump file; false, with a failure added, when the display did not
    // start.
    bool openDisplay()
    {
        m_xvfb = startDisplay(m_box);
        if (!m_xvfb)
            return false;
        useSharedDiscoveryDaemon(m_box);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
        m_box.env()["PELRANO_VIEW_DUMP"] = m_box.root() + "/dump.txt";
        return true;
    }
    void TearDown() override { stopDisplay(m_xvfb); }

    std::string dump(Process& program) { return viewDump(program, m_box.root() + "/dump.txt"); }
    void xdotool(const std::vector<std::string>& arguments) { runXdotool(m_box, arguments); }
    void click(int h, int v)
    {
        xdotool({"mousemove", "--sync", std::to_string(h), std::to_string(v), "click", "1"});
    }
    void click(const DumpedPane& pane) { click(pane.centreH(), pane.centreV()); }

    Sandbox m_box;
    std::unique_ptr<Process> m_xvfb;
};

} // namespace pelrano::e2e
