#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/window_template.h"
#include "framework/loop/c_chore.h"

namespace pelrano {

class C3DCheckBox;
class Preferences;
class UString;

// What the first-run dialog needs of the program around it.
struct FirstInstallServices {
    // The settings the choices go into; OK saves them. Null: OK changes nothing.
    Preferences* settings = nullptr;
    // The folder picker: true with `folder` (UTF-8) replaced by the chosen folder, false when the
    // user cancelled. Empty: no picker, the default folder stays.
    std::function<bool(std::string& folder)> chooseFolder;
    // Tells the user of a failure OK met (the log-on entry's, the save's). Empty: an alert.
    std::function<void(const UString& text)> alert;
};

// The dialog a new install shows once, titled "Initial Settings" (fixed English): whether the
// program starts at log-on (ticked at first) and whether file sharing is allowed (unticked at
// first: OK at once does not share the default folder with the network). OK (100) sets both
// flags, renews or removes the autostart entry (telling the user who ticked the box why it could
// not be written), asks for the shared folder when sharing is
// allowed (a cancel keeps the default "Pelrano Files" folder, made when missing) and saves the
// settings file; any other ending applies nothing. Main thread.
class FirstInstallDialog : public CDLOGExtraDir {
public:
    explicit FirstInstallDialog(FirstInstallServices services);

    void ExecuteCommand(std::int32_t command) override;
    // The OK handler's work on the settings, without ending the dialog.
    void applyChoices();

    C3DCheckBox* startAtBootBox = nullptr;
    C3DCheckBox* fileSharingBox = nullptr;

private:
    FirstInstallServices m_services;
};

// The first-run window: 400 x 170, font 3 at 16 points; the centred message
// "FIRST_INSTALL_MESSAGE" (10, 3, W - 20 x 20, size 14), the boxes "PREF_START_AT_BOOT" (12, 33)
// and "ALLOW_FILE_SHARING" (12, 65), each W - 12 x 22, and OK (W / 2 - 40, B - 40, 80 x 28).
class FirstInstallDialogTempl : public WindowTemplateInterface {
public:
    static constexpr std::int32_t kWidth = 400;
    static constexpr std::int32_t kHeight = 170;

    explicit FirstInstallDialogTempl(FirstInstallDialog& dialog) : dialog(dialog) {}

    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override;
    void CreateContents(CPanorama& contentPane, CDirector& director) override;

    FirstInstallDialog& dialog;
};

// The one-shot idle chore that shows the first-run dialog: it takes itself back from the
// application's idle chores first (the modal run keeps the loop and its chores going), runs the
// dialog to its end and goes.
class FirstInstallDialogChore : public CChore {
public:
    explicit FirstInstallDialogChore(FirstInstallServices services) : m_services(std::move(services)) {}

    void RunChore(std::int32_t* sleep) override;

private:
    FirstInstallServices m_services;
};

// Registers the first-run dialog's chore with the application (nothing without one), for a
// desktop start that found no readable settings file.
void scheduleFirstInstallDialog(FirstInstallServices services);

} // namespace pelrano
