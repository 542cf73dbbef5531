#include "framework/dialogs/message_box.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "core/text/app_hooks.h"
#include "core/text/code_page.h"
#include "framework/dialogs/program_message_box.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/qt_application.h"
#include "framework/windows/c_application.h"
#include "framework/windows/modal_widget.h"
#include "framework/windows/window_object.h"

namespace pelrano {

namespace {

// The buttons of a style's low four bits, in the order the default-button bits count them.
std::vector<QMessageBox::StandardButton> buttonsOf(std::uint32_t style)
{
    switch (style & 0xF) {
    case kMessageBoxOkCancel:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case kMessageBoxAbortRetryIgnore:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case kMessageBoxYesNoCancel:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case kMessageBoxYesNo:
        return {QMessageBox::Yes, QMessageBox::No};
    case kMessageBoxRetryCancel:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

QMessageBox::Icon iconOf(std::uint32_t style)
{
    switch (style & 0xF0) {
    case kMessageBoxStop:
        return QMessageBox::Critical;
    case kMessageBoxQuestion:
        return QMessageBox::Question;
    case kMessageBoxExclamation:
        return QMessageBox::Warning;
    case kMessageBoxInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return kAnswerOk;
    case QMessageBox::Cancel:
        return kAnswerCancel;
    case QMessageBox::Abort:
        return kAnswerAbort;
    case QMessageBox::Retry:
        return kAnswerRetry;
    case QMessageBox::Ignore:
        return kAnswerIgnore;
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    default:
        return 0;
    }
}

// The program's texts come in UTF-8 (translations, document and printer names); text that is
// not well-formed UTF-8 is read as code page 1252.
std::string utf8Text(const unsigned char* text)
{
    const char* bytes = reinterpret_cast<const char*>(text + 1);
    int bomLength = 0;
    int codePage = 0;
    if (detectTextEncoding(bytes, text[0], &bomLength, &codePage) != 0 && codePage == kCodePageUTF8 &&
        bomLength == 0)
        return std::string(bytes, text[0]);
    const std::u16string wide = decodeToWide(bytes, text[0], 1252);
    return encodeFromWide(wide.data(), wide.size(), kCodePageUTF8);
}

MessageBoxHook& questionHook()
{
    static MessageBoxHook hook;
    return hook;
}

} // namespace

void setMessageBoxHook(MessageBoxHook hook)
{
    questionHook() = std::move(hook);
}

int showMessageBox(const unsigned char* message, const unsigned char* title, std::uint32_t style)
{
    const std::string messageText = utf8Text(message);
    const std::string titleText = utf8Text(title);
    if (isServiceMode()) {
        logCoreLine(messageText);
        return 0;
    }
    if (QWidget* frame = mainFrameWindow(); frame != nullptr && frame->isMinimized())
        frame->showNormal();
    if (questionHook())
        return questionHook()(messageText, titleText, style);
    if (CApplication::instance() == nullptr || isScreenlessPlatform(QGuiApplication::platformName())) {
        logCoreLine(messageText);
        return 0;
    }
    return askMessageBox(messageText, titleText, style);
}

int askMessageBox(const std::string& message, const std::string& title, std::uint32_t style)
{
    CApplication* application = CApplication::instance();
    if (application == nullptr)
        return 0;
    const std::vector<QMessageBox::StandardButton> buttons = buttonsOf(style);
    QMessageBox::StandardButtons set;
    for (QMessageBox::StandardButton button : buttons)
        set |= button;
    std::unique_ptr<QMessageBox> box = makeProgramMessageBox(iconOf(style), QString::fromStdString(title),
                                                             QString::fromStdString(message), set);
    box->setObjectName(QStringLiteral("messageBox"));
    if (const std::size_t first = (style >> 8) & 0xF; first < buttons.size())
        box->setDefaultButton(buttons[first]);
    // Modal for the framework, not for Qt: an alert shown meanwhile must take input in front of it.
    box->setWindowModality(Qt::NonModal);
    const QPointer<QMessageBox> watched(box.get());
    runModalWidget(*application, *box);
    if (!watched) {
        // Its owner went while it showed (the program quits) and deleted it along.
        (void)box.release();
        return 0;
    }
    if (watched->clickedButton() == nullptr)
        return 0;
    return answerOf(watched->standardButton(watched->clickedButton()));
}

} // namespace pelrano
