#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelrano {

class AccountChecker;
class Preferences;

// What the printer-authorisation dialogs need of the program around them: the real services in
// the program (programPrinterAuthServices), fakes in tests.
struct PrinterAuthServices {
    // The settings the dialogs edit and save (Preferences::save on OK).
    Preferences* settings = nullptr;
    // The directory check of the LDAP dialog's test login; it runs on a worker thread, which
    // keeps the checker alive while it runs.
    std::shared_ptr<AccountChecker> checker;
    // The open-file dialog of the user-list import, offering .csv files: true with the chosen
    // file's path (UTF-8), false when the user cancelled.
    std::function<bool(std::string& path)> chooseImportFile;
};

// The settings object's account checker and the framework's open-file dialog. Main thread.
PrinterAuthServices programPrinterAuthServices(Preferences& settings);

} // namespace pelrano
