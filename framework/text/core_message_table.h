#pragma once

#include <cstdint>

namespace pelrano {

// The framework's own 25 English texts, by number, independent of the program's translation
// tables: error and status words, the question before a changed document closes, the Undo and
// Redo menu texts and the messages of the text-field checks. "^0" to "^2" in a text are
// parameters (param_text.h). The table is constant: any thread may read it.
inline constexpr std::int32_t kCoreMessageCount = 25;

// Message numbers with a fixed use.
inline constexpr std::int32_t kMsgErrorCode = 1;       // "Error ^0. ^1"
inline constexpr std::int32_t kMsgCancelled = 2;       // "Cancelled"
inline constexpr std::int32_t kMsgCantOpenUrl = 3;     // "Can't open URL"
inline constexpr std::int32_t kMsgLoadingHtml = 4;     // "Loading HTML"
inline constexpr std::int32_t kMsgBadStreamFormat = 9; // "Bad stream format"
inline constexpr std::int32_t kMsgUntitled = 10;
inline constexpr std::int32_t kMsgChooseFile = 11;
inline constexpr std::int32_t kMsgErrorOccurred = 12;   // "An error occurred"
inline constexpr std::int32_t kMsgOsErrorOccurred = 13; // "An OS error occurred"
inline constexpr std::int32_t kMsgStartupError = 14;    // "An error occurred in startup"
inline constexpr std::int32_t kMsgSaveChanges = 15;     // "Save changes to "^0" before "^1"?"
inline constexpr std::int32_t kMsgRedo = 18;
inline constexpr std::int32_t kMsgUndo = 19;
inline constexpr std::int32_t kMsgQuitting = 20;
inline constexpr std::int32_t kMsgClosing = 21;

// The framework failure code for a message number outside 1..25.
inline constexpr std::int32_t kBadMessageNumber = 9;

// The NUL-terminated text of message 1..25; any other number raises the framework failure 9
// with message number 0.
const char* coreMessageText(std::int32_t number);

// The text as a length-prefixed byte string (cut to 255 bytes) in `out`, which holds 256
// bytes. Raises failure 9 like coreMessageText.
void getCoreString(unsigned char* out, std::int32_t number);

// Whether a message number carries a text (0 and -1 carry none).
constexpr bool hasMessageText(std::int32_t messageNumber)
{
    return messageNumber != 0 && messageNumber != -1;
}

// The text of an error's message number into `out` (length-prefixed): empty for 0 and -1,
// else getCoreString of it (raising failure 9 outside 1..25). The code is not used.
void errorMessageText(std::int32_t code, std::int32_t messageNumber, unsigned char* out);

// Appends the description of an error to the length-prefixed text `buffer` (which stays at
// most 255 bytes): nothing for code 0; "Cancelled" for codes 1, 8 and -1; otherwise
// "Error <code>. <text of the message number>". A non-empty buffer first gets CR LF.
void appendErrorText(unsigned char* buffer, std::int32_t code, std::int32_t messageNumber);

} // namespace pelrano
