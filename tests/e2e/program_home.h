#pragma once

// A private home for the program's settings folders while an in-process end-to-end test runs.

#include <filesystem>

#include "support/test_files.h"

namespace pelrano::e2e {

// HOME and the XDG folders point into a temporary folder that holds the settings' data folder;
// the variables come back when it goes.
struct ProgramHome {
    ProgramHome() { std::filesystem::create_directories(home.path() + "/data/pelrano/Pelrano"); }

    test::TempFolder home;
    test::ScopedEnv homeVariable{"HOME", home.path().c_str()};
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", (home.path() + "/config").c_str()};
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (home.path() + "/data").c_str()};
    test::ScopedEnv documents{"XDG_DOCUMENTS_DIR", (home.path() + "/Documents").c_str()};
};

} // namespace pelrano::e2e
