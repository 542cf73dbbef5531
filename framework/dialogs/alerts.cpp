/*
 * Puts up the program's modal message, confirmation and two-value dialogs and returns the user's
 * answer. Each function first offers its text to logInServiceMode, which in service mode logs it
 * and ends the call with 0 or false where there is a result. Otherwise a template is filled with
 * pointers to the controls while a director builds the window, the texts are set and fitted, and
 * the dialog runs. The director owns the window, so the control pointers are good only while it
 * lives. showAlert alone accepts calls from other threads, by queueing the text.
 */
#include "framework/dialogs/alerts.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/text/app_hooks.h"
#include "core/text/pascal_string.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/dialogs/window_template.h"
#include "framework/loop/framework_hooks.h"
#include "framework/views/fit_window.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_idle_alert.h"

namespace pelrano {

namespace {

constexpr std::int32_t kCheckBoxExtraHeight = 32;

// The director of one alert: deleted (with its window) when the call ends, also by a failure.
struct DirectorDeleter {
    void operator()(CDLOGExtraDir* director) const { delete director; }
};
using AlertDirector = std::unique_ptr<CDLOGExtraDir, DirectorDeleter>;

// The template must outlive the director. Callers declare it first, so that it is destroyed last.
AlertDirector makeDirector(TemplateInterface& windowTemplate)
{
    return AlertDirector(new CDLOGExtraDir(windowTemplate));
}

bool logInServiceMode(const UString& text)
{
    if (!isServiceMode())
        return false;
    logCoreLine(text);
    return true;
}

// A null title keeps the one the template gave the button, and a null button is passed over.
void setTitle(C3DButton* button, const char16_t* title)
{
    if (button != nullptr && title != nullptr)
        button->SetTitle(UString(title));
}

void setFieldText(CDialogTextFix& field, const UString& text, CWindow& window)
{
    field.SetTextUString(text);
    // Fitting follows the text, since the window is sized to what the field now holds.
    fitWindowToText(window, &field, false, true);
}

// Widens a confirmation whose check box title runs past the box by that much, up to the
// desktop's width less 20: the message field and the check box grow, OK keeps to the right edge.
// A sender's name makes the title as long as it is, and the title is drawn on one line.
void widenToCheckBoxTitle(ConfirmTemplate& windowTemplate, CWindow& window)
{
    // Measured with the title already set. The check box must exist, which the caller has tested.
    std::int32_t extra = windowTemplate.checkBox->TitleOverflow();
    if (extra <= 0)
        return;
    Rect interior;
    window.GetInterior(interior);
    Rect desktop;
    if (CDesktop* area = CDesktop::instance())
        area->GetGlobalInterior(desktop);
    // A title 120 too long in an interior 400 wide on a desktop 480 wide gets 60. At an interior
    // of 470 the room is -10 and nothing is widened. A desktop width of 20 or less sets no limit.
    if (desktop.width() > 20)
        extra = std::min(extra, desktop.width() - 20 - interior.width());
    if (extra <= 0)
        return;
    window.SetSize(interior.width() + extra, interior.height());
    windowTemplate.messageField->ChangeSize({0, 0, extra, 0}, false);
    windowTemplate.checkBox->ChangeSize({0, 0, extra, 0}, false);
    windowTemplate.okButton->Offset(extra, 0, false);
}

std::int32_t runModal(CDLOGExtraDir& director)
{
    // The window is made top-level before the modal loop starts. The result is the command that
    // ended the dialog.
    director.SetTopLevelWindow();
    return director.ShowModal(kOkCommand);
}

} // namespace

void showAlert(const UString& message)
{
    // Tested before the thread, so in service mode a message from any thread is logged and not
    // queued.
    if (logInServiceMode(message))
        return;
    // Windows belong to the main thread. Another thread leaves the text in the idle queue and goes
    // on without waiting for the user.
    if (!CApplication::IsMainThread()) {
        queueIdleAlert(message.toMultiByteSafe(kCodePageOwn));
        return;
    }
    AlertTemplate windowTemplate;
    const AlertDirector director = makeDirector(windowTemplate);
    setFieldText(*windowTemplate.messageField, message, *director->GetWindow());
    runModal(*director);
}

void showAlertCString(const char* text)
{
    showAlert(UString(text));
}

void showAlertPascal(const unsigned char* text)
{
    // A Pascal string carries its length in front and no terminator, so it is copied into a
    // terminated buffer, which stays alive for the whole call.
    char buffer[kPascalBufferSize];
    copyPascalToC(buffer, text);
    showAlertCString(buffer);
}

// Returns the command that closed the dialog, so the caller can tell the third button from the
// other two. A null title leaves that button as the template has it.
std::int32_t showConfirm(const char16_t* message, const char16_t* thirdTitle, const char16_t* okTitle,
                         const char16_t* cancelTitle)
{
    const UString text(message);
    if (logInServiceMode(text))
        return 0;
    Confirm2Template windowTemplate;
    const AlertDirector director = makeDirector(windowTemplate);
    setTitle(windowTemplate.otherButton, thirdTitle);
    setTitle(windowTemplate.okButton, okTitle);
    setTitle(windowTemplate.cancelButton, cancelTitle);
    setFieldText(*windowTemplate.messageField, text, *director->GetWindow());
    return director->ShowModal(kOkCommand);
}

bool alertWithCheckBox(const char16_t* message, const char16_t* okTitle, const char16_t* cancelTitle,
                       const char16_t* checkTitle, const std::function<void(bool)>& changed, int initial)
{
    const UString text(message);
    if (logInServiceMode(text))
        return false;
    ConfirmTemplate windowTemplate;
    // Must be set before the director builds the window. Without a callback no check box is asked
    // for, as nobody would hear of its state.
    windowTemplate.wantsCheckBox = static_cast<bool>(changed);
    const AlertDirector director = makeDirector(windowTemplate);
    CWindow& window = *director->GetWindow();
    setTitle(windowTemplate.okButton, okTitle);
    setTitle(windowTemplate.cancelButton, cancelTitle);
    C3DCheckBox* checkBox = windowTemplate.checkBox;
    const bool initialState = initial != 0;
    if (checkBox != nullptr) {
        if (checkTitle != nullptr)
            checkBox->SetTitle(UString(checkTitle));
        checkBox->SetChecked(initialState);
        Rect interior;
        window.GetInterior(interior);
        window.SetSize(interior.width(), interior.height() + kCheckBoxExtraHeight);
        // The width is settled before the message is set below, so the text is fitted to the final
        // width of its field.
        widenToCheckBoxTitle(windowTemplate, window);
    }
    setFieldText(*windowTemplate.messageField, text, window);
    const bool agreed = director->ShowModal(kOkCommand) == kOkCommand;
    // The callback hears only of a difference from the initial state, whatever the answer was:
    // starting checked and ending unchecked gives changed(false) even after Cancel. The director
    // is still alive here, so the box can be read.
    if (checkBox != nullptr && checkBox->IsChecked() != initialState && changed)
        changed(checkBox->IsChecked());
    return agreed;
}

// Both values go in as the starting texts and come back changed only after OK. In service mode
// just the first prompt is logged, and the values stay as they are.
bool askTwoValues(Ask2Template& windowTemplate, const UString& firstPrompt, UString& firstValue,
                  const UString& secondPrompt, UString& secondValue, const char16_t* okTitle,
                  const char16_t* cancelTitle)
{
    if (logInServiceMode(firstPrompt))
        return false;
    const AlertDirector director = makeDirector(windowTemplate);
    // The dialog belongs to the director, so this reference and the fields behind it must not be
    // used after the call returns.
    Ask2Dialog& dialog = *windowTemplate.dialog;
    setFieldText(*dialog.firstPrompt, firstPrompt, dialog);
    dialog.firstValue->SetTextUString(firstValue);
    setFieldText(*dialog.secondPrompt, secondPrompt, dialog);
    dialog.secondValue->SetTextUString(secondValue);
    setTitle(dialog.okButton, okTitle);
    setTitle(dialog.cancelButton, cancelTitle);
    if (runModal(*director) != kOkCommand)
        return false;
    // Read before the function returns, because the fields go together with the director.
    dialog.firstValue->GetTextString(firstValue);
    dialog.secondValue->GetTextString(secondValue);
    return true;
}

void installAlertHook(CApplication& application)
{
    // A string_view need not end in a zero, so it is copied into a std::string to get a terminated
    // text; a zero inside the text would end the message there.
    application.SetAlertHook([](std::string_view text) { showAlert(UString(std::string(text).c_str())); });
}

} // namespace pelrano
