#pragma once

#include <cstdint>
#include <functional>

#include "core/text/ustring.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/window_template.h"
#include "framework/loop/c_chore.h"

namespace pelrano {

class CEditText;

// The update dialog's commands: the download page, and the package's download and install.
inline constexpr std::int32_t kOpenUpdatePageCommand = 6000;
inline constexpr std::int32_t kDownloadAndInstallCommand = 6001;

// The update dialog's window, 510 x 260, titled "Pelrano Update": the heading
// "UPDATE_AVAILABLE" at the top; the release summary below it in a read-only field that wraps
// and scrolls vertically and takes no clicks; in one row 35 above the bottom, Cancel (101) at
// the left, "Download" (6000) and "Download and Install" (6001) at the right.
class UpdateTemplate : public WindowTemplateInterface {
public:
    void CreateContents(CPanorama& contentPane, CDirector& director) override;
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override;

    // Made by CreateContents; the window owns it.
    CEditText* summaryField = nullptr;
};

// The update dialog's run: the summary shown, the main window brought forward, the dialog run
// modally (Tab and Space walk and press its buttons); 6000 and 6001 end it and are answered
// after it closed. Main thread.
class UpdateDialogPC : public CDLOGExtraDir {
public:
    struct Actions {
        // Brings the main window forward (restored when the settings keep it hidden).
        std::function<void()> showMainWindow;
        std::function<void()> openUpdatePage;
        std::function<void()> downloadAndInstall;
    };

    UpdateDialogPC(const UString& summary, Actions actions);
    ~UpdateDialogPC() override;

    void ExecuteCommand(std::int32_t command) override;
    // Runs the dialog; answers the command that ended it.
    std::int32_t Run();

private:
    Actions m_actions;
};

// Carries a release summary until the next idle pass, which shows the update dialog: the chore
// takes itself off the idle list first (takeChore hands it back from the application that owned
// it), runs the dialog and goes at the run's end. Main thread.
class CUpdateAlert : public CChore {
public:
    using TakeChore = std::function<std::unique_ptr<CChore>(CChore*)>;

    CUpdateAlert(UString summary, TakeChore takeChore, UpdateDialogPC::Actions actions);

    void RunChore(std::int32_t* sleep) override;

    const UString summary;

private:
    TakeChore m_takeChore;
    UpdateDialogPC::Actions m_actions;
};

} // namespace pelrano
