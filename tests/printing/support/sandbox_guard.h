#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/test_files.h"

// Skips the test when bubblewrap, the sandbox the PDF page cutter runs in, is not installed.
#define PELRANO_SKIP_WITHOUT_SANDBOX()                                                                       \
    if (::access("/usr/bin/bwrap", X_OK) != 0)                                                               \
    GTEST_SKIP() << "bubblewrap is not installed"

namespace pelrano::test {

// The stand-in sandbox program (fake_sandbox.sh, which runs fake_browser.py beside it for the HTML
// renderer's modes), as the sandbox's user can start it.
inline std::string fakeSandbox()
{
    return programForSandbox(PELRANO_TEST_DATA_DIR "/fake_sandbox.sh",
                             {PELRANO_TEST_DATA_DIR "/fake_browser.py"});
}

} // namespace pelrano::test
