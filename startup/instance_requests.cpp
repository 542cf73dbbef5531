#include "startup/instance_requests.h"

#include <QMessageBox>

#include "core/system/version.h"
#include "core/text/app_hooks.h"
#include "framework/dialogs/program_message_box.h"
#include "startup/main_document.h"
#include "startup/main_frame_window.h"
#include "startup/pending_open.h"
#include "startup/tray_icon.h"

namespace pelrano {

InstanceRequests::InstanceRequests(MainFrameWindow& window, MainDocument& document, const TrayIcon* tray,
                                   PendingOpen& pending)
    : m_window(window), m_document(document), m_tray(tray), m_pending(pending)
{
}

void InstanceRequests::handle(const InstanceMessage& message)
{
    if (message.kind == InstanceMessage::Kind::OpenFile)
        openFile(message.items.empty() ? std::string() : message.items.front());
    else
        secondInstance(message.items);
}

void InstanceRequests::secondInstance(const std::vector<std::string>& files)
{
    m_window.bringForward();
    std::string text;
    if (!files.empty()) {
        text = "Adding SendTo files:";
        for (const std::string& file : files) {
            text += "\r\n";
            text += file;
            m_document.addSendToFile(file);
        }
    } else {
        text = m_tray != nullptr && m_tray->isShown() ? "Application already running in system tray"
                                                      : "Application already running";
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8(kProgramName),
                                    QString::fromUtf8(text), QMessageBox::Ok, &m_window);
        titleButtonsInUserLanguage(*box);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("alreadyRunningBox"));
        box->show();
    }
    // File names are logged as the bytes they are.
    logCoreLine("PeerAppLaunch. " + text);
}

void InstanceRequests::openFile(const std::string& path)
{
    m_window.raise();
    m_window.activateWindow();
    if (!path.empty())
        parseCommandLine(path, m_pending);
    else
        m_window.restoreIfMinimised();
}

} // namespace pelrano
