#pragma once

#include <string>

#include "support/test_files.h"

namespace pelrano::test {

// The folder of the banner tests' archives (tests/app/data/banners/make_fixtures.py, made with
// Python's zipfile once per test program); empty when they could not be made.
inline const std::string& bannerFixtures()
{
    static TempFolder folder;
    static const std::string path = [] {
        const std::string command = "python3 '" PELRANO_TEST_DATA_DIR "/banners/make_fixtures.py' '" +
                                    folder.path() + "' && echo made";
        return commandOutput(command).find("made") != std::string::npos ? folder.path() : std::string();
    }();
    return path;
}

} // namespace pelrano::test
