#include "app/updater/update_dialog.h"

#include <memory>

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/drawing/drawing_text.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/keyboard_walk.h"

namespace pelrano {

namespace {

constexpr std::int16_t kUpdateDialogFont = 3;

C3DButton* makeUpdateButton(CPanorama& content, CDirector& director, std::int32_t left, std::int32_t top,
                            std::int32_t width, std::int32_t command, const char* titleKey)
{
    auto* button = new C3DButton(&content, &director, left, top, width, 28);
    button->SetCommand(command);
    button->SetTitle(AppLanguage::lookup(titleKey));
    return button;
}

} // namespace

CWindow* UpdateTemplate::CreateDocumentWindow(CDLOGExtraDir& director)
{
    const Rect rect{0, 0, 510, 260};
    auto* window = new CDLOGExtra(&rect, &director, false, false, false);
    CPanorama& content = *window->GetContentPane();
    content.Prepare();
    setTextSize(16);
    setTextFont(kUpdateDialogFont);
    window->SetTitle("Pelrano Update");
    CreateContents(content, director);
    return window;
}

void UpdateTemplate::CreateContents(CPanorama& contentPane, CDirector& director)
{
    Rect frame;
    contentPane.GetFrame(frame);
    auto* heading = new CTextPane(&contentPane, &director, 500, 30, frame.left + 10, 5, SizingMode::fixed,
                                  SizingMode::fixed);
    heading->SetFontSize(14);
    heading->SetText(AppLanguage::lookup("UPDATE_AVAILABLE"));
    const std::int32_t row = frame.bottom - 35;
    makeUpdateButton(contentPane, director, frame.left + 10, row, 80, kCancelCommand, "CANCEL");
    const std::int32_t installLeft = frame.right - 210;
    makeUpdateButton(contentPane, director, installLeft, row, 200, kDownloadAndInstallCommand,
                     "DOWNLOAD_INSTALL");
    makeUpdateButton(contentPane, director, installLeft - 120, row, 100, kOpenUpdatePageCommand, "DOWNLOAD");
    summaryField = new CEditText(&contentPane, &director, 490, 160, 10, 40, SizingMode::fixed,
                                 SizingMode::fixed, -1, false, true, false);
    summaryField->SetFontSize(12);
    summaryField->SetFontNumber(kUpdateDialogFont);
    summaryField->SetTextModes(false, false, false);
    summaryField->SetAcceptsClicks(false);
}

UpdateDialogPC::UpdateDialogPC(const UString& summary, Actions actions) : m_actions(std::move(actions))
{
    UpdateTemplate windowTemplate;
    BuildFromTemplate(windowTemplate);
    if (windowTemplate.summaryField != nullptr)
        windowTemplate.summaryField->SetText(summary.wideChars(),
                                             static_cast<std::int32_t>(summary.length()));
    if (CWindow* window = GetWindow())
        keyboard_walk::enable(*window, {});
}

UpdateDialogPC::~UpdateDialogPC() = default;

void UpdateDialogPC::ExecuteCommand(std::int32_t command)
{
    if (command == kOpenUpdatePageCommand || command == kDownloadAndInstallCommand) {
        FinishDialog(command, false);
        return;
    }
    CDLOGExtraDir::ExecuteCommand(command);
}

std::int32_t UpdateDialogPC::Run()
{
    if (m_actions.showMainWindow)
        m_actions.showMainWindow();
    const std::int32_t command = ShowModal(kOkCommand);
    if (command == kOpenUpdatePageCommand && m_actions.openUpdatePage)
        m_actions.openUpdatePage();
    else if (command == kDownloadAndInstallCommand && m_actions.downloadAndInstall)
        m_actions.downloadAndInstall();
    return command;
}

CUpdateAlert::CUpdateAlert(UString text, TakeChore takeChore, UpdateDialogPC::Actions actions)
    : summary(std::move(text)), m_takeChore(std::move(takeChore)), m_actions(std::move(actions))
{
}

void CUpdateAlert::RunChore(std::int32_t*)
{
    // The chore runs once, whatever the dialog does.
    const std::unique_ptr<CChore> self = m_takeChore ? m_takeChore(this) : nullptr;
    UpdateDialogPC dialog(summary, m_actions);
    dialog.Run();
}

} // namespace pelrano
