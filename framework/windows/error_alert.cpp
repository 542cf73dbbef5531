/*
 * Shows one of three built-in messages for an error, choosing it from the message number alone and
 * sending it to the log or to an alert.
 */
#include "framework/windows/error_alert.h"

#include "core/text/app_hooks.h"
#include "core/text/pascal_string.h"
#include "framework/loop/framework_hooks.h"
#include "framework/text/core_message_table.h"
#include "framework/windows/c_application.h"

namespace pelrano {

namespace {

int showBuiltInAlert(std::int32_t messageNumber)
{
    const char* text = coreMessageText(messageNumber);
    // Tested before the application is looked up, so that service mode never reaches a message
    // box.
    if (isServiceMode()) {
        logCoreLine(text);
        return 0;
    }
    if (CApplication* app = CApplication::instance())
        app->ShowAlertText(text);
    else
        CApplication::DefaultAlert(text);
    return 1;
}

} // namespace

int errorAlert(std::int32_t code, std::int32_t messageNumber)
{
    unsigned char text[kPascalBufferSize];
    errorMessageText(code, messageNumber, text);
    // The first byte is the text's length; the text itself is dropped, and only whether it is
    // empty decides the message.
    return showBuiltInAlert(text[0] != 0 ? kMsgErrorOccurred : kMsgOsErrorOccurred);
}

int errorAlertStartup(std::int32_t /*code*/, std::int32_t /*messageNumber*/)
{
    return showBuiltInAlert(kMsgStartupError);
}

} // namespace pelrano
