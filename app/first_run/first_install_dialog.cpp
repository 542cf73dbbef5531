#include "app/first_run/first_install_dialog.h"

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/drawing/drawing_text.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_application.h"
#include "framework/windows/keyboard_walk.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"

namespace pelrano {

namespace {

constexpr std::int16_t kFirstInstallFont = 3;
constexpr std::int32_t kFirstInstallFontSize = 16;

} // namespace

FirstInstallDialog::FirstInstallDialog(FirstInstallServices services) : m_services(std::move(services))
{
    FirstInstallDialogTempl windowTemplate(*this);
    BuildFromTemplate(windowTemplate);
    if (CWindow* window = GetWindow()) {
        window->SetTitleText("Initial Settings");
        // Tab walks the two boxes and OK; Space presses the one in focus.
        keyboard_walk::enable(*window, {});
    }
}

void FirstInstallDialog::ExecuteCommand(std::int32_t command)
{
    if (command == kOkCommand)
        applyChoices();
    CDLOGExtraDir::ExecuteCommand(command);
}

void FirstInstallDialog::applyChoices()
{
    if (m_services.settings == nullptr)
        return;
    Preferences& settings = *m_services.settings;
    settings.setFlag(PreferencesFlag::autoStart, startAtBootBox->IsChecked() ? 1 : 0);
    settings.setFlag(PreferencesFlag::allowFileSharing, fileSharingBox->IsChecked() ? 0 : 1);
    const auto tell = [this](const UString& text) {
        if (m_services.alert)
            m_services.alert(text);
        else
            showAlert(text);
    };
    // Renews the entry when ticked and removes the one the new install made when not; a
    // failed removal is logged only.
    if (const SystemResult entry = settings.updateStartupShortcut();
        !entry.ok() && startAtBootBox->IsChecked() && settings.startupEntryFailureIsNews())
        tell(startupEntryFailureText(entry));
    if (fileSharingBox->IsChecked()) {
        settings.programFolders().getSharedFilesDirectory(settings.sharedFolder);
        std::string folder;
        if (m_services.chooseFolder && m_services.chooseFolder(folder) && !folder.empty())
            settings.sharedFolder = UString(folder.c_str());
    }
    // save() logs why it failed.
    if (!settings.save())
        tell(AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC"));
}

CWindow* FirstInstallDialogTempl::CreateDocumentWindow(CDLOGExtraDir& director)
{
    const Rect place{0, 0, kWidth, kHeight};
    auto* window = new CDLOGExtra(&place, &director, false, false, false);
    CPanorama& content = *window->GetContentPane();
    content.Prepare();
    setTextSize(kFirstInstallFontSize);
    setTextFont(kFirstInstallFont);
    window->SetTitleText(std::string());
    CreateContents(content, director);
    return window;
}

void FirstInstallDialogTempl::CreateContents(CPanorama& contentPane, CDirector& director)
{
    Rect frame;
    contentPane.GetFrame(frame);
    const std::int32_t width = frame.width();
    constexpr std::int32_t kMessageHeight = 20;
    constexpr std::int32_t kBoxLeft = 12;
    constexpr std::int32_t kBoxHeight = 22;
    constexpr std::int32_t kRowGap = 10;
    auto* message = new CTextPane(&contentPane, &director, width - 20, kMessageHeight, 10, 3,
                                  SizingMode::fixed, SizingMode::fixed);
    message->SetFontSize(14);
    message->SetAlignment(1);
    message->SetText(AppLanguage::lookup("FIRST_INSTALL_MESSAGE"));

    dialog.startAtBootBox = new C3DCheckBox(&contentPane, &director, kBoxLeft, 3 + kMessageHeight + kRowGap,
                                            width - kBoxLeft, kBoxHeight);
    dialog.startAtBootBox->SetTitle(AppLanguage::lookup("PREF_START_AT_BOOT"));
    dialog.startAtBootBox->SetChecked(true);
    dialog.fileSharingBox = new C3DCheckBox(
        &contentPane, &director, kBoxLeft, dialog.startAtBootBox->GetFramePosition().v + kBoxHeight + kRowGap,
        width - kBoxLeft, kBoxHeight);
    dialog.fileSharingBox->SetTitle(AppLanguage::lookup("ALLOW_FILE_SHARING"));

    auto* ok = new C3DButton(&contentPane, &director, width / 2 - 40, frame.height() - 40, 80, 28);
    ok->SetCommand(kOkCommand);
    ok->SetTitle(AppLanguage::lookup("OK"));
}

void FirstInstallDialogChore::RunChore(std::int32_t*)
{
    // Deleted at the end of the run, after the dialog it showed.
    CApplication* application = CApplication::instance();
    const std::unique_ptr<CChore> self = application != nullptr ? application->TakeIdleChore(this) : nullptr;
    FirstInstallDialog dialog(m_services);
    dialog.ShowModal(kCancelCommand);
}

void scheduleFirstInstallDialog(FirstInstallServices services)
{
    if (CApplication* application = CApplication::instance())
        application->AddOwnedIdleChore(std::make_unique<FirstInstallDialogChore>(std::move(services)));
}

} // namespace pelrano
