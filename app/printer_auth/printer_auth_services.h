#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelrano {

class AccountChecker;
class CBureaucrat;
class CWindow;
class Preferences;
class TemplateInterface;
class UString;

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

// Keeps the command target in a dialog across a nested modal run (an alert, a prompt, the file
// dialog): when the run leaves the target outside the window (no window manager activates the
// dialog again), the target it had before goes back to it. The previous target must live as
// long as the keeper (a pane of the window, or the window). Main thread.
class TargetKeeper {
public:
    explicit TargetKeeper(CWindow& window);
    TargetKeeper(const TargetKeeper&) = delete;
    TargetKeeper& operator=(const TargetKeeper&) = delete;
    ~TargetKeeper();

private:
    bool inWindow(CBureaucrat* target) const;

    CWindow& m_window;
    CBureaucrat* m_target;
};

// Builds the dialog of the template, runs it as a top-level modal dialog (OK the default
// command) and deletes it, also when a failure passes through. Main thread.
void runAuthDialog(TemplateInterface& windowTemplate);

// The settings object's account checker and the framework's open-file dialog. Main thread.
PrinterAuthServices programPrinterAuthServices(Preferences& settings);

// The test-login prompt ("TEST_AUTH", user name, hidden password): true with both values when the
// user confirmed. The caller wipes the password after use. Main thread.
bool askTestLogin(UString& userName, UString& password);

// The answer of a test login: "Login successful" when `result` is not 0, else the invalid-login
// text with the checker's reason on a line of its own (when it says more). Main thread.
void showTestLoginAnswer(int result, const UString& reason);

} // namespace pelrano
