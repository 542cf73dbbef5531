#include "framework/dialogs/message_box.h"

#include <string>

#include <QWidget>

#include "core/text/app_hooks.h"
#include "core/text/code_page.h"
#include "framework/loop/framework_hooks.h"
#include "framework/windows/c_application.h"
#include "framework/windows/window_object.h"

namespace pelrano {

namespace {

int answerFor(std::uint32_t style)
{
    switch (style & 0xF) {
    case kMessageBoxOkCancel:
    case kMessageBoxYesNoCancel:
    case kMessageBoxRetryCancel:
        return kAnswerCancel;
    case kMessageBoxAbortRetryIgnore:
        return kAnswerAbort;
    case kMessageBoxYesNo:
        return kAnswerNo;
    default:
        return kAnswerOk;
    }
}

// The alert and the log take UTF-8; the length-prefixed texts are in code page 1252.
std::string utf8Text(const unsigned char* text)
{
    const std::u16string wide = decodeToWide(reinterpret_cast<const char*>(text + 1), text[0], 1252);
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
    const std::string text = titleText.empty() ? messageText : titleText + "\n\n" + messageText;
    if (CApplication* application = CApplication::instance())
        application->ShowAlertText(text);
    else
        CApplication::DefaultAlert(text);
    return answerFor(style);
}

} // namespace pelrano
