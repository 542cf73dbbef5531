/*
 * Runs a dialog in a nested event loop that lasts while m_dismissCommand is 0. A button's command
 * reaches ExecuteCommand, passes through FinishDialog, which validates where needed and stores the
 * command, and the loop then ends and returns it. A close or a quit goes through the same
 * validation, and m_validating keeps a second check from starting inside the first. CDLOGExtraDir
 * builds the window from a template beforehand and records whether the menu bar is still greyed,
 * so that it is restored once.
 */
#include "framework/dialogs/c_dialog_director.h"

#include <QScopedValueRollback>
#include <QWidget>

#include "core/errors/c_exception.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/window_template.h"
#include "framework/loop/kept_failure.h"
#include "framework/text/c_abstract_text.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/error_alert.h"
#include "framework/windows/window_object.h"

namespace pelrano {

namespace {

constexpr std::int16_t kHelpMenu = 20;

} // namespace

ClassId CDialogDirector::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDialogDirector::CDialogDirector(CDirectorOwner* supervisor) : CDirector(supervisor)
{
    if (QWidget* frame = mainFrameWindow(); frame != nullptr && frame->isMinimized())
        frame->showNormal();
}

CDialogDirector::~CDialogDirector() = default;

CDialogDirector* CDialogDirector::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDialogDirector*>(CDirector::IsA(id));
}

CDialog* CDialogDirector::GetDialog() const
{
    // Null stands both for no window and for a window that is not a CDialog; Validate passes in
    // either case.
    CWindow* window = GetWindow();
    return window != nullptr && window->IsA(CDialog::classId()) != nullptr ? static_cast<CDialog*>(window)
                                                                           : nullptr;
}

void CDialogDirector::SetDialog(CDialog* dialog)
{
    SetWindow(dialog);
}

std::int32_t CDialogDirector::ShowModal(std::int32_t defaultCommand)
{
    return RunModalDialog(defaultCommand, false);
}

void CDialogDirector::targetFirstField()
{
    CDialog* dialog = GetDialog();
    if (dialog == nullptr)
        return;
    CDialog::FieldWalk walk;
    dialog->FindFirstField(walk);
    // With no field to choose, the dialog itself is the target, so keys still reach its
    // HandleKeyDown.
    CBureaucrat* target = walk.firstField != nullptr ? static_cast<CBureaucrat*>(walk.firstField) : dialog;
    if (auto* text = dynamic_cast<CAbstractText*>(target))
        text->SelectAll(true);
    // The text is selected even while the director is inactive, but the target is taken only when
    // it is active.
    if (IsActive())
        target->BecomeTarget(true);
}

std::int32_t CDialogDirector::RunModalDialog(std::int32_t defaultCommand, bool keepChanges)
{
    // Remembered before any handler can run. It is put back after Cancel, or after every command
    // when keepChanges is false, as it is for ShowModal.
    const bool changed = IsChanged();
    CDialog* dialog = GetDialog();
    if (dialog != nullptr) {
        dialog->SetDefaultByCommand(defaultCommand);
        // Being top-level also changes behaviour elsewhere: the mnemonics work, Validate moves the
        // target to the window, and Close ends the run instead of closing the director.
        dialog->SetTopLevel(true);
        dialog->Select();
    }
    BeginModeless();
    targetFirstField();
    // Cleared just before the loop, since a command left from an earlier run would end this one at
    // once.
    m_dismissCommand = 0;
    CApplication* application = CApplication::instance();
    // A quit asked meanwhile ends the run (with 4) once the fields are valid, and closes the
    // windows only after the caller, which may still use what they own, has returned.
    const QuitDeferral deferral([this] { return agreesToQuit(); });
    while (m_dismissCommand == 0) {
        if (application == nullptr || !application->IsRunning()) {
            m_dismissCommand = kQuitDialogCommand;
            break;
        }
        // The try lies inside the loop, so a failure costs one turn and the dialog goes on.
        try {
            application->ProcessOneEvent();
            raiseKeptFailure();
            Idle();
        } catch (...) {
            keepFailure(nullptr);
            // The values are taken before the last failure is cleared, because the alert below
            // needs them.
            const FailureValues failure = caughtFailureValues();
            clearLastFailure();
            if (!failure.silent)
                errorAlert(failure.code, failure.messageNumber);
        }
    }
    EndModeless();
    if (m_dismissCommand == kCancelCommand || !keepChanges)
        SetChanged(changed);
    return m_dismissCommand;
}

bool CDialogDirector::agreesToQuit()
{
    // Without a window there are no fields to check, so the quit is accepted.
    if (GetWindow() == nullptr)
        return true;
    // As a close: a check whose message is up refuses instead of checking again.
    if (m_validating)
        return false;
    // The flag returns to its former value on leaving the scope, also when Validate throws;
    // otherwise later checks would be refused.
    const QScopedValueRollback<bool> validating(m_validating, true);
    return Validate();
}

bool CDialogDirector::Validate()
{
    CDialog* dialog = GetDialog();
    return dialog == nullptr || dialog->Validate();
}

void CDialogDirector::SetTopLevelWindow()
{
    if (CWindow* window = GetWindow())
        window->SetTopLevel(true);
}

// Unlike RunModalDialog, this leaves the menu bar, the default button and the top-level state
// alone and returns at once. The caller can watch GetDismissCommand for a value other than 0.
void CDialogDirector::StartDialog()
{
    if (CWindow* window = GetWindow())
        window->Select();
    targetFirstField();
    m_dismissCommand = 0;
}

bool CDialogDirector::FinishDialog(std::int32_t command, bool validate)
{
    // Succeeds without storing the command, so a waiting loop is not ended by it.
    if (GetWindow() == nullptr)
        return true;
    if (validate) {
        // A check shows its error in a message box; a close asked while that box is up is
        // refused instead of checking again, which would show the error again from inside the
        // first.
        if (m_validating)
            return false;
        const QScopedValueRollback<bool> validating(m_validating, true);
        if (!Validate())
            return false;
    }
    m_dismissCommand = command;
    return true;
}

void CDialogDirector::ExecuteCommand(std::int32_t command)
{
    switch (command) {
    case kOkCommand:
    case kThirdButtonCommand:
        // The result can be ignored: after a failed check m_dismissCommand is unchanged, so the
        // loop keeps running.
        FinishDialog(command, true);
        break;
    case kCancelCommand:
        FinishDialog(kCancelCommand, false);
        if (CWindow* window = GetWindow())
            window->Hide();
        break;
    default:
        CDirector::ExecuteCommand(command);
    }
}

bool CDialogDirector::Close(bool quitting)
{
    if (CWindow* window = GetWindow()) {
        if (!window->IsActive())
            window->Select();
        // Kept so that a refused close leaves the earlier command in place. The zero set next lets
        // the test below see whether FinishDialog, which is virtual, really stored one.
        const std::int32_t before = m_dismissCommand;
        m_dismissCommand = 0;
        if (!FinishDialog(kOkCommand, true) || m_dismissCommand == 0) {
            m_dismissCommand = before;
            return false;
        }
        // The modal loop is still using the window, so nothing is destroyed here. The command goes
        // from 0 to 100 in FinishDialog and then to 4, which ends the loop, and the caller deletes
        // the director afterwards.
        if (window->IsTopLevel()) {
            m_dismissCommand = kQuitDialogCommand;
            return true;
        }
    }
    return CDirector::Close(quitting);
}

// Used by the modal run too. There is room for one saved state only, so a second call before
// EndModeless would overwrite the state to be restored.
void CDialogDirector::BeginModeless()
{
    if (CBartender* bartender = CBartender::instance())
        m_savedMenuBarState = bartender->SetMenuBarState(0);
}

void CDialogDirector::EndModeless()
{
    if (CWindow* window = GetWindow())
        window->Hide();
    if (CBartender* bartender = CBartender::instance())
        bartender->SetMenuBarState(m_savedMenuBarState);
}

ClassId CDLOGExtraDir::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDLOGExtraDir::CDLOGExtraDir() : CDialogDirector(CApplication::instance())
{
}

// The delegated constructor has finished before the build starts, so the destructor runs if the
// build throws. An override of BuildFromTemplate in a subclass is not reached from here.
CDLOGExtraDir::CDLOGExtraDir(TemplateInterface& windowTemplate) : CDLOGExtraDir()
{
    BuildFromTemplate(windowTemplate);
}

CDLOGExtraDir::~CDLOGExtraDir()
{
    // Needed when the director is deleted before its run has ended normally; the menu bar would
    // otherwise stay greyed.
    if (m_modelessOpen)
        CDLOGExtraDir::EndModeless();
}

CDLOGExtraDir* CDLOGExtraDir::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDLOGExtraDir*>(CDialogDirector::IsA(id));
}

void CDLOGExtraDir::BuildFromTemplate(TemplateInterface& windowTemplate)
{
    m_modelessOpen = false;
    CWindow* window = windowTemplate.CreateDocumentWindow(*this);
    if (auto* dialog = dynamic_cast<CDialog*>(window))
        SetDialog(dialog);
    // A dialog keeps its template's size: the decorator's placing of a new window would stretch
    // it to the largest document window.
    if (CDecorator* placer = decorator(); placer != nullptr && window != nullptr)
        placer->CenterWindow(window);
}

void CDLOGExtraDir::BeginModeless()
{
    // The order matters: the base greys the whole bar, and only then can the Help menu be enabled
    // again.
    CDialogDirector::BeginModeless();
    if (CBartender* bartender = CBartender::instance())
        bartender->EnableMenu(kHelpMenu);
    m_modelessOpen = true;
}

void CDLOGExtraDir::EndModeless()
{
    // Reached after Cancel, when ExecuteCommand has already restored the bar and the run calls
    // EndModeless at its end; the saved state is not applied a second time.
    if (!m_modelessOpen) {
        if (CBartender* bartender = CBartender::instance())
            bartender->RemoveMenuFromBar(0);
        return;
    }
    CDialogDirector::EndModeless();
    if (CBartender* bartender = CBartender::instance())
        bartender->EnableMenu(kHelpMenu);
    m_modelessOpen = false;
}

void CDLOGExtraDir::ExecuteCommand(std::int32_t command)
{
    if (command == kCancelCommand) {
        // Hides the window and restores the menu bar before the base stores 101. Clearing the flag
        // keeps the destructor and the end of the run from doing so again.
        CDialogDirector::EndModeless();
        m_modelessOpen = false;
    }
    CDialogDirector::ExecuteCommand(command);
}

} // namespace pelrano
