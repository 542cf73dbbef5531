#include "startup/desktop_alert.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <string>

#include "core/errors/c_exception.h"
#include "core/system/version.h"
#include "core/text/app_hooks.h"
#include "framework/windows/c_application.h"
#include "platform/event_loop.h"

namespace pelrano {

AlertOutput programAlertOutput(bool serviceMode, const QString& platformName)
{
    if (serviceMode || platformName == QStringLiteral("offscreen") ||
        platformName == QStringLiteral("minimal"))
        return AlertOutput::LogLine;
    return AlertOutput::MessageBox;
}

void showAlertMessageBox(CApplication& application, std::string_view text)
{
    logCoreLine(text);
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The box is deleted when the loop below ends by a failure as well; the pointer notices a
    // box that went otherwise (its parent window closed).
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QString::fromUtf8(kProgramName), shown,
                                             QMessageBox::Ok);
    box->setObjectName(QStringLiteral("alertBox"));
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    const QPointer<QMessageBox> watched(box.get());
    while (watched && watched->isVisible() && application.IsRunning()) {
        try {
            // A start-up failure may be shown before the run loop's helpers exist: the event loop
            // alone then serves the box.
            if (application.GetSwitchboard() != nullptr)
                application.ProcessOneEvent();
            else
                application.GetEventLoop().processStep(EventLoop::kWaitForever);
        } catch (const CException& e) {
            if (e.code != kSilentFailure)
                application.ReportError(e.code, e.messageNumber);
        }
    }
}

void installProgramAlert(CApplication& application, bool serviceMode)
{
    if (programAlertOutput(serviceMode, QGuiApplication::platformName()) == AlertOutput::LogLine) {
        application.SetAlertHook({});
        return;
    }
    application.SetAlertHook(
        [&application](std::string_view text) { showAlertMessageBox(application, text); });
}

} // namespace pelrano
