#pragma once

#include <cstdint>

#include "framework/windows/c_director.h"

namespace pelrano {

class CDialog;
class TemplateInterface;

// Dialog commands.
inline constexpr std::int32_t kOkCommand = 100;
inline constexpr std::int32_t kCancelCommand = 101;
inline constexpr std::int32_t kThirdButtonCommand = 102;
inline constexpr std::int32_t kQuitDialogCommand = 4;

// The director of one dialog run. ShowModal runs the dialog in the framework's own nested
// loop (one application event step at a time, idle chores included) until a button's command
// ends it: 100 OK and 102 validate the fields first, 101 Cancel does not and gives back the
// director's changed flag. A quit while the dialog is up ends it with 4 when its fields
// validate and is refused otherwise (the failing field's message shows); the windows close only
// once the caller of ShowModal has returned (a QuitDeferral, c_application.h). A failure raised
// by a handler inside the loop is shown as the error alert (the silent failure shows nothing)
// and the dialog keeps running; when the application stops running (a stop request) the run
// ends with 4. The menu bar is greyed while the dialog is up and restored after. The caller
// deletes the director, which deletes the dialog. Main thread.
class CDialogDirector : public CDirector {
public:
    // A minimised main frame window is shown normally first, so the dialog has an owner on
    // screen.
    explicit CDialogDirector(CDirectorOwner* supervisor);
    ~CDialogDirector() override;

    CDialogDirector* IsA(ClassId id) override;
    // 100 and 102 end the run after validation, 101 without it (and hide the window).
    void ExecuteCommand(std::int32_t command) override;
    bool Close(bool quitting) override;

    virtual std::int32_t ShowModal(std::int32_t defaultCommand);
    // Returns the command that ended the run.
    virtual std::int32_t RunModalDialog(std::int32_t defaultCommand, bool keepChanges);
    virtual bool Validate();
    virtual void SetTopLevelWindow();
    // Shows the dialog for a modeless run; the caller's loop runs it.
    virtual void StartDialog();
    // False only when validation was asked and failed; the command is kept otherwise.
    virtual bool FinishDialog(std::int32_t command, bool validate);
    virtual void Idle() {}
    // Grey the whole menu bar, and restore it (hiding the window).
    virtual void BeginModeless();
    virtual void EndModeless();

    std::int32_t GetDismissCommand() const { return m_dismissCommand; }
    CDialog* GetDialog() const;

    static ClassId classId();

protected:
    void SetDialog(CDialog* dialog);
    // The first field, or the window, becomes the target (its text selected).
    void targetFirstField();

    std::int32_t m_dismissCommand = 0;
    std::uint32_t m_savedMenuBarState = 0;

private:
    // The run's consent to a quit: the fields validate.
    bool agreesToQuit();

    bool m_validating = false;
};

// The director of a dialog built from a window template (window_template.h). The Help menu
// (20) stays usable while the dialog is up.
class CDLOGExtraDir : public CDialogDirector {
public:
    // Supervised by the application.
    CDLOGExtraDir();
    // ... then builds the window from the template.
    explicit CDLOGExtraDir(TemplateInterface& windowTemplate);
    // Ends a dialog still open first.
    ~CDLOGExtraDir() override;

    CDLOGExtraDir* IsA(ClassId id) override;
    void ExecuteCommand(std::int32_t command) override;
    void BeginModeless() override;
    void EndModeless() override;

    virtual void BuildFromTemplate(TemplateInterface& windowTemplate);

    bool IsModelessOpen() const { return m_modelessOpen; }

    static ClassId classId();

private:
    bool m_modelessOpen = false;
};

} // namespace pelrano
