// The unit file `cmake --install` installs is the unit the program writes itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "startup/service_control.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(ServiceUnitFileTest, TheInstalledUnitIsTheOneTheProgramWrites)
{
    const std::filesystem::path source = std::filesystem::path(PELRANO_TEST_DATA_DIR) / ".." / ".." / ".." /
                                         "resources" / "pelrano.service.in";
    std::string unit = test::readWholeFile(source.string());
    ASSERT_FALSE(unit.empty()) << source;
    const std::string placeholder = "@PELRANO_INSTALLED_PROGRAM@";
    const auto at = unit.find(placeholder);
    ASSERT_NE(at, std::string::npos);
    unit.replace(at, placeholder.size(), "/usr/local/bin/pelrano");
    EXPECT_EQ(unit, serviceUnitText("/usr/local/bin/pelrano"));
}

} // namespace
} // namespace pelrano
