#include "startup/desktop_alert.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <string>

#include "core/system/version.h"
#include "core/text/app_hooks.h"
#include "framework/dialogs/program_message_box.h"
#include "framework/loop/qt_application.h"
#include "framework/windows/c_application.h"
#include "framework/windows/modal_widget.h"

namespace pelrano {

AlertOutput programAlertOutput(bool serviceMode, const QString& platformName)
{
    if (serviceMode || isScreenlessPlatform(platformName))
        return AlertOutput::LogLine;
    return AlertOutput::MessageBox;
}

void showAlertMessageBox(CApplication& application, std::string_view text)
{
    logCoreLine(text);
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::unique_ptr<QMessageBox> box =
        makeProgramMessageBox(QMessageBox::NoIcon, QString::fromUtf8(kProgramName), shown, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("alertBox"));
    box->setWindowModality(Qt::ApplicationModal);
    const QPointer<QMessageBox> watched(box.get());
    runModalWidget(application, *box);
    if (!watched) {
        // Its owner went while it showed (the program quits) and deleted it along.
        (void)box.release();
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
