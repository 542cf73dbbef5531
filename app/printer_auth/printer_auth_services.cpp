#include "app/printer_auth/printer_auth_services.h"

#include <cstdint>
#include <vector>

#include "framework/windows/shell_helpers.h"
#include "settings/account_checker.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The file type ".csv", first character in the high byte.
constexpr std::uint32_t kCsvFileType = 0x2E637376;

} // namespace

PrinterAuthServices programPrinterAuthServices(Preferences& settings)
{
    PrinterAuthServices services;
    services.settings = &settings;
    services.checker = settings.sharedAccountChecker();
    services.chooseImportFile = [](std::string& path) {
        std::uint32_t type = 0;
        return runFileDialog(&path, &type, false, std::vector<std::uint32_t>{kCsvFileType}, "", "");
    };
    return services;
}

} // namespace pelrano
