#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

// Skips the test when bubblewrap, the sandbox the PDF page cutter runs in, is not installed.
#define PELRANO_SKIP_WITHOUT_SANDBOX()                                                                       \
    if (::access("/usr/bin/bwrap", X_OK) != 0)                                                               \
    GTEST_SKIP() << "bubblewrap is not installed"
