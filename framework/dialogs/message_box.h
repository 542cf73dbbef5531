#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace pelrano {

// The program's message box: a message with a title, shown through the application's alert
// (CApplication::ShowAlertText, which waits until the user dismissed it; without an
// application the default alert, a log line).
//
// Style flags are those of the system's message box; the low four bits choose the buttons.
// The alert offers the user only dismissal, so the answer is the choice that commits to
// nothing: OK for an OK box, Cancel where a Cancel button exists, No for Yes / No, Abort for
// Abort / Retry / Ignore.
//
// In service mode nothing is shown: the message (not the title) becomes a log line and the
// answer is 0. Otherwise a minimised main frame window is restored first. Main thread.
//
// A question hook, when installed (the dialog layer's real box, or a test), is asked instead
// of the alert and its answer returned.
int showMessageBox(const unsigned char* message, const unsigned char* title, std::uint32_t style);

using MessageBoxHook =
    std::function<int(std::string_view message, std::string_view title, std::uint32_t style)>;
// An empty function removes the hook.
void setMessageBoxHook(MessageBoxHook hook);

inline constexpr std::uint32_t kMessageBoxOk = 0x0;
inline constexpr std::uint32_t kMessageBoxOkCancel = 0x1;
inline constexpr std::uint32_t kMessageBoxAbortRetryIgnore = 0x2;
inline constexpr std::uint32_t kMessageBoxYesNoCancel = 0x3;
inline constexpr std::uint32_t kMessageBoxYesNo = 0x4;
inline constexpr std::uint32_t kMessageBoxRetryCancel = 0x5;

inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
// The exclamation icon.
inline constexpr std::uint32_t kMessageBoxExclamation = 0x30;
// The question icon.
inline constexpr std::uint32_t kMessageBoxQuestion = 0x20;

} // namespace pelrano
