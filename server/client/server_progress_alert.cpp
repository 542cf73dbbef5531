#include "server/client/server_progress_alert.h"

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/drawing/drawing_text.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_application.h"
#include "server/client/ui_response_manager.h"

namespace pelrano {

namespace {

constexpr std::int16_t kProgressDialogKind = 2;
constexpr std::int16_t kProgressFont = 3;
constexpr std::int32_t kProgressFontSize = 16;
constexpr std::int32_t kTextSize = 12;
constexpr std::int32_t kCancelWidth = 80;
constexpr std::int32_t kCancelHeight = 28;

} // namespace

ServerProgressAlert::ServerProgressAlert(UIResponseManager& manager) : m_manager(&manager)
{
    ServerProgressAlertTempl windowTemplate(*this);
    BuildFromTemplate(windowTemplate);
    setText(AppLanguage::lookup("CONNECTING_TO_PELRANO_SERVER"));
}

ServerProgressAlert::~ServerProgressAlert() = default;

void ServerProgressAlert::ExecuteCommand(std::int32_t command)
{
    if (command != kCancelCommand) {
        CDLOGExtraDir::ExecuteCommand(command);
        return;
    }
    if (UIResponseManager* manager = m_manager)
        manager->closeConnection();
}

void ServerProgressAlert::setText(const UString& text)
{
    if (textPane != nullptr)
        textPane->SetText(text);
}

void ServerProgressAlert::setProgress(std::uint8_t mode, float fraction)
{
    if (m_mode != mode) {
        m_mode = mode;
        setText(UString());
    }
    if (progressBar != nullptr)
        progressBar->SetValue(fraction);
}

void ServerProgressAlert::setSendProgress(float fraction)
{
    setProgress(NetworkServerStatusUI::kModeSending, fraction);
}

void ServerProgressAlert::setReceiveProgress(float fraction)
{
    setProgress(NetworkServerStatusUI::kModeReceiving, fraction);
}

void ServerProgressAlert::close()
{
    m_manager = nullptr;
    FinishDialog(kOkCommand, false);
}

CWindow* ServerProgressAlertTempl::CreateDocumentWindow(CDLOGExtraDir& director)
{
    const Rect rect{0, 0, 300, 100};
    auto* window = new CDLOGExtra(&rect, &director, kProgressDialogKind, false);
    CPanorama& content = *window->GetContentPane();
    content.Prepare();
    setTextFont(kProgressFont);
    setTextSize(kProgressFontSize);
    window->SetTitle("");
    CreateContents(content, director);
    return window;
}

void ServerProgressAlertTempl::CreateContents(CPanorama& contentPane, CDirector& director)
{
    Rect frame;
    contentPane.GetFrame(frame);
    const std::int32_t width = frame.width();
    auto* text =
        new CTextPane(&contentPane, &director, width - 20, 20, 10, 3, SizingMode::fixed, SizingMode::fixed);
    text->SetFontSize(kTextSize);
    text->SetAlignment(kAlignCentre);
    m_dialog.textPane = text;
    m_dialog.progressBar = new CProgressBarPane(&contentPane, &director, 5, 30, width - 10);
    auto* cancel = new C3DButton(&contentPane, &director, width / 2 - 40, 50, kCancelWidth, kCancelHeight);
    cancel->SetCommand(kCancelCommand);
    cancel->SetTitle(AppLanguage::lookup("CANCEL"));
    m_dialog.cancelButton = cancel;
}

ProgressAlertChore::ProgressAlertChore(UIResponseManager& manager, UIResponseStatusUI& display)
    : m_dialog(std::make_unique<ServerProgressAlert>(manager)), m_display(&display)
{
    CApplication::instance()->AddIdleChore(this);
}

ProgressAlertChore::~ProgressAlertChore()
{
    if (CApplication* application = CApplication::instance())
        application->RemoveIdleChore(this);
}

void ProgressAlertChore::RunChore(std::int32_t*)
{
    CApplication::instance()->RemoveIdleChore(this);
    m_running = true;
    try {
        m_dialog->ShowModal(kCancelCommand);
    } catch (...) {
        if (m_display != nullptr)
            m_display->dialogEnded();
        delete this;
        throw;
    }
    if (m_display != nullptr)
        m_display->dialogEnded();
    delete this; // the chore owns itself once it runs
}

UIResponseStatusUI::~UIResponseStatusUI()
{
    setBusy(false);
}

ServerProgressAlert* UIResponseStatusUI::dialog() const
{
    return m_chore != nullptr ? &m_chore->dialog() : nullptr;
}

void UIResponseStatusUI::setBusy(bool active)
{
    if (active) {
        if (m_chore == nullptr && CApplication::instance() != nullptr)
            m_chore = new ProgressAlertChore(m_manager, *this);
        return;
    }
    ProgressAlertChore* chore = std::exchange(m_chore, nullptr);
    if (chore == nullptr)
        return;
    if (!chore->isRunning()) {
        delete chore; // it never ran: the display still owned it
        return;
    }
    chore->detach();
    chore->dialog().close();
}

void UIResponseStatusUI::showSending(float fraction)
{
    if (ServerProgressAlert* alert = dialog())
        alert->setSendProgress(fraction);
    NetworkServerStatusUI::showSending(fraction);
}

void UIResponseStatusUI::showReceiving(float fraction)
{
    if (ServerProgressAlert* alert = dialog())
        alert->setReceiveProgress(fraction);
    NetworkServerStatusUI::showReceiving(fraction);
}

void UIResponseStatusUI::showStatus(const UString& text)
{
    if (ServerProgressAlert* alert = dialog())
        alert->setText(text);
}

void UIResponseStatusUI::showError(const UString& text, const UString&, DataBuffer&)
{
    m_manager.alert(text);
}

} // namespace pelrano
