#include "framework/text/core_message_table.h"

#include <array>

#include "core/errors/c_exception.h"
#include "core/text/pascal_string.h"
#include "framework/text/param_text.h"

namespace pelrano {

namespace {

constexpr std::array<const char*, kCoreMessageCount> kTexts = {
    "Error ^0. ^1",
    "Cancelled",
    "Can't open URL",
    "Loading HTML",
    "Reading file",
    "You must save this document before continuing",
    "No nth item",
    "No nth item",
    "Bad stream format",
    "Untitled",
    "Choose a file",
    "An error occurred",
    "An OS error occurred",
    "An error occurred in startup",
    "Save changes to \"^0\" before \"^1\"?",
    "OK",
    "Cancel",
    "Redo",
    "Undo",
    "quitting",
    "closing",
    "This is a required field and cannot be left empty.",
    "You cannot enter more than ^1 characters in this field.",
    "This field accepts only numbers",
    "This field accepts only numbers between ^1 and ^2.",
};

} // namespace

const char* coreMessageText(std::int32_t number)
{
    if (number < 1 || number > kCoreMessageCount)
        throwFailure(kBadMessageNumber, 0);
    return kTexts[static_cast<std::size_t>(number - 1)];
}

void getCoreString(unsigned char* out, std::int32_t number)
{
    copyCToPascal(out, coreMessageText(number));
}

void errorMessageText(std::int32_t /*code*/, std::int32_t messageNumber, unsigned char* out)
{
    if (!hasMessageText(messageNumber)) {
        out[0] = 0;
        return;
    }
    getCoreString(out, messageNumber);
}

void appendErrorText(unsigned char* buffer, std::int32_t code, std::int32_t messageNumber)
{
    if (code == 0)
        return;
    unsigned char description[kPascalBufferSize];
    if (code == kSilentFailure || code == 8 || code == -1) {
        getCoreString(description, kMsgCancelled);
    } else {
        getCoreString(description, kMsgErrorCode);
        substituteNumberParam(description, code, 0);
        unsigned char text[kPascalBufferSize];
        errorMessageText(code, messageNumber, text);
        substituteParams(description, text, 1);
    }
    if (buffer[0] != 0)
        appendCToPascal(buffer, "\r\n");
    appendPascal(buffer, description);
}

} // namespace pelrano
