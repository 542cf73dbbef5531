/*
 * Handles the keyboard, the field order and the validation of a dialog window. One depth-first
 * walk of the subviews serves the Tab order, the search for a mnemonic's button and the check of
 * the text fields, so all three follow subview order. Keys arrive in HandleKeyDown, which moves
 * the command target or presses a button through pressButton, and otherwise hands the key up the
 * chain. CDLOGExtra builds its content pane while it is constructed, tries its own keys before
 * those of CDialog, and wraps Validate so that the target held before the check is remembered
 * during it.
 */
#include "framework/dialogs/c_dialog.h"

#include <functional>

#include <QChar>

#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/loop/event_record.h"
#include "framework/loop/notification_code.h"
#include "framework/text/c_abstract_text.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_scroll_pane.h"

namespace pelrano {

namespace {

constexpr std::int32_t kScrollPaneId = notificationCode("scpn");
constexpr std::int32_t kPanoramaId = notificationCode("pano");

// Visits the views below `view` depth first in subview order.
void forEachBelow(CView& view, const std::function<void(CView&)>& visit)
{
    // Subviews are numbered from 1 up to and including the count. A view is visited before the
    // views inside it. The visitor cannot stop the walk, so one that has its answer must ignore
    // the remaining calls, as Validate does once `failed` is set.
    for (std::int32_t i = 1; i <= view.CountSubviews(); ++i) {
        CView& sub = *view.SubviewAt(i);
        visit(sub);
        forEachBelow(sub, visit);
    }
}

// A push button (check boxes are buttons too, but carry no dialog command or mnemonic).
C3DButton* pushButton(CView& view)
{
    if (view.IsA(C3DButton::classId()) == nullptr || view.IsA(C3DCheckBox::classId()) != nullptr)
        return nullptr;
    return static_cast<C3DButton*>(&view);
}

// Decides what Tab and the choice of the first target can reach. Validate does not use it, so a
// CDialogText that is hidden is still checked there.
bool isField(CView& view)
{
    return view.IsShownOnScreen() && view.CanBeTarget();
}

// Does nothing for a null target, a target that is no view or a view that holds no text, because
// each cast then gives null.
void selectAllText(CBureaucrat* target)
{
    if (auto* view = dynamic_cast<CView*>(target))
        if (auto* text = dynamic_cast<CAbstractText*>(view); text != nullptr)
            text->SelectAll(true);
}

// The upper-case form of a UTF-16 unit (Unicode's simple mapping).
char16_t upper(char16_t unit)
{
    // Maps one unit to one unit, so a letter whose upper-case form needs several characters, such
    // as the German sharp s, stays as it is.
    return QChar(unit).toUpper().unicode();
}

} // namespace

ClassId CDialog::classId()
{
    // Registered on the first call only; later calls return the same id.
    static const ClassId id = registerClassId();
    return id;
}

CDialog::CDialog(const Rect* rect, bool showNow, std::int16_t kind, bool styleFlag, CDirector* director,
                 const char* className)
    : CWindow(rect, showNow, kind, styleFlag, director, className != nullptr ? className : "StandardDlog")
{
}

CDialog::~CDialog() = default;

CDialog* CDialog::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDialog*>(CWindow::IsA(id));
}

// The current target is noted but never entered as a field. With fields A, B, C and B the target,
// the walk gives first A, last C, next C and previous A. With C the target, next stays null, and
// the caller wraps to first. When the target is the only field, all four stay null.
void CDialog::FindFirstField(FieldWalk& walk)
{
    walk = FieldWalk{};
    walk.currentTarget = currentCommandTarget();
    forEachBelow(*this, [&walk](CView& view) {
        if (static_cast<CBureaucrat*>(&view) == walk.currentTarget) {
            walk.seenCurrent = true;
            return;
        }
        if (!isField(view))
            return;
        if (walk.firstField == nullptr)
            walk.firstField = &view;
        walk.lastField = &view;
        if (walk.seenCurrent) {
            if (walk.nextField == nullptr)
                walk.nextField = &view;
        } else {
            walk.previousField = &view;
        }
    });
    if (!walk.seenCurrent) {
        // The target is not in this window: every field lies "after" it.
        walk.nextField = walk.firstField;
        walk.previousField = walk.lastField;
    }
}

void CDialog::TabToField(bool forward)
{
    FieldWalk walk;
    FindFirstField(walk);
    CView* candidate = forward ? walk.nextField : walk.previousField;
    // Wraps around at either end; when this is null too, there is no other field to go to and the
    // target stays.
    if (candidate == nullptr)
        candidate = forward ? walk.firstField : walk.lastField;
    if (candidate == nullptr)
        return;
    FocusField(*candidate);
}

bool CDialog::FocusField(CView& field)
{
    if (static_cast<CBureaucrat*>(&field) != currentCommandTarget() && !field.BecomeTarget(true))
        return false;
    selectAllText(&field);
    return true;
}

C3DButton* CDialog::FindButton(std::int32_t command)
{
    // A hidden or disabled button is found as well; pressButton makes that check before it
    // presses.
    CView* found = FindSubviewWith([command](CView& view) {
        C3DButton* button = pushButton(view);
        return button != nullptr && button->GetCommand() == command;
    });
    return found != nullptr ? static_cast<C3DButton*>(found) : nullptr;
}

void CDialog::EnableButton(std::int32_t command, bool enable)
{
    C3DButton* button = FindButton(command);
    if (button == nullptr)
        return;
    if (!IsActive()) {
        button->SetAcceptsClicks(enable);
        return;
    }
    button->SetAcceptsClicks(enable);
    if (enable)
        button->Activate();
    else
        button->Deactivate();
}

void CDialog::SetDefaultByCommand(std::int32_t command)
{
    if (command == 0)
        return;
    if (C3DButton* button = FindButton(command))
        SetDefaultButton(button);
}

void CDialog::SetDefaultButton(C3DButton* button)
{
    if (button == m_defaultButton)
        return;
    // Only the pointer is kept. Null is allowed and leaves the dialog without a default, so Return
    // then goes up the chain.
    m_defaultButton = button;
}

// Accepts null, so a failed lookup can be passed straight in. False tells HandleKeyDown that the
// key is still unused.
bool CDialog::pressButton(C3DButton* button)
{
    if (button == nullptr || !button->WantsClicks() || !button->IsShownOnScreen())
        return false;
    button->DoCommand();
    return true;
}

// Disabled buttons count as matches while they are visible, so a letter shared by an enabled and a
// disabled button stays ambiguous and gives null.
C3DButton* CDialog::soleButton(const std::function<bool(C3DButton&)>& matches)
{
    C3DButton* found = nullptr;
    int count = 0;
    forEachBelow(*this, [&](CView& view) {
        C3DButton* button = pushButton(view);
        if (button == nullptr || !view.IsShownOnScreen())
            return;
        if (matches(*button)) {
            ++count;
            if (found == nullptr)
                found = button;
        }
    });
    return count == 1 ? found : nullptr;
}

void CDialog::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    // Without an event no modifier is known, so Tab then moves forward.
    const std::uint32_t modifiers = event != nullptr ? event->modifiers : 0;
    if (character == kTabCharacter) {
        TabToField((modifiers & kShiftKey) == 0);
        return;
    }
    C3DButton* button = nullptr;
    // Escape is known by its key code, or by its character when the event is a key-down.
    if (character == kReturnCharacter)
        button = m_defaultButton;
    else if (keyCode == kVkEscape ||
             (event != nullptr && event->what == kKeyDownEvent && character == kEscapeCharacter))
        button = FindButton(kCancelCommand);
    if (pressButton(button))
        return;
    CBureaucrat::HandleKeyDown(character, keyCode, event);
}

// Works in two stages. First the field being edited is dealt with: a top-level window takes the
// target itself, which that field may refuse, while in other windows the field is asked directly
// and keeps the target. Then the CDialogText fields are asked in subview order up to the first
// failure, so later fields are not asked and show no message of their own.
bool CDialog::Validate()
{
    if (!IsTopLevel()) {
        CBureaucrat* target = currentCommandTarget();
        if (auto* view = dynamic_cast<CView*>(target))
            if (auto* field = dynamic_cast<CDialogText*>(view); field != nullptr && !field->Validate()) {
                Select();
                return false;
            }
    } else if (!BecomeTarget(true)) {
        return false;
    }
    CDialogText* failed = nullptr;
    forEachBelow(*this, [&failed](CView& view) {
        if (failed != nullptr)
            return;
        if (auto* field = dynamic_cast<CDialogText*>(&view); field != nullptr && !field->Validate())
            failed = field;
    });
    if (failed == nullptr)
        return true;
    // The answer is false either way; a refusal here only leaves the failing field unselected.
    if (!BecomeTarget(true))
        return false;
    Select();
    failed->SelectAll(true);
    failed->BecomeTarget(true);
    return false;
}

void CDialog::AskToClose()
{
    if (Validate())
        CWindow::AskToClose();
}

void CDialog::AttachScrollPane(bool, bool, bool)
{
}

ClassId CDLOGExtra::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDLOGExtra::CDLOGExtra(const Rect* rect, CDirector* director, std::int16_t kind, bool styleFlag,
                       const char* className)
    : CDialog(rect, false, kind, styleFlag, director, className)
{
    // A virtual call would not reach a subclass's override during construction, and the qualified
    // name makes that plain. With three false flags the panorama lies directly in the window.
    CDLOGExtra::AttachScrollPane(false, false, false);
}

CDLOGExtra::CDLOGExtra(const Rect* rect, CDirector* director, bool horizontal, bool vertical, bool other)
    : CDialog(rect, false, 1, false, director, nullptr)
{
    CDLOGExtra::AttachScrollPane(horizontal, vertical, other);
}

CDLOGExtra::~CDLOGExtra()
{
    // Validate clears the pointer on both of its returns, so it is still set here only when a
    // check has not returned normally.
    if (m_savedTarget != nullptr)
        DetachFromSource(m_savedTarget);
}

CDLOGExtra* CDLOGExtra::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDLOGExtra*>(CDialog::IsA(id));
}

void CDLOGExtra::AttachScrollPane(bool horizontal, bool vertical, bool other)
{
    m_hasBothScrollBars = horizontal && vertical;
    Rect interior;
    GetInterior(interior);
    CView* enclosure = this;
    CScrollPane* scrollPane = nullptr;
    if (horizontal || vertical || other) {
        scrollPane = new CScrollPane(this, this, interior.width(), interior.height(), 0, 0,
                                     SizingMode::stretch, SizingMode::stretch, horizontal, vertical, other);
        scrollPane->SetSteps(10, 10);
        scrollPane->SetViewID(kScrollPaneId);
        // Measured again inside the scroll pane, so that the panorama gets the pane's interior and
        // not the whole window's.
        scrollPane->GetInterior(interior);
        enclosure = scrollPane;
    }
    auto* content = new CPanorama(enclosure, this, interior.width(), interior.height(), 0, 0,
                                  SizingMode::stretch, SizingMode::stretch);
    m_contentPane = content;
    content->SetAcceptsClicks(true);
    if (scrollPane != nullptr)
        scrollPane->SetPanorama(content);
    // The bounds start at 0, 0 with exactly the size of the pane's interior.
    content->SetBounds({0, 0, interior.width(), interior.height()});
    content->SetViewID(kPanoramaId);
}

void CDLOGExtra::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    const std::uint32_t modifiers = event != nullptr ? event->modifiers : 0;
    if ((modifiers & kControlKey) != 0 && IsTopLevel()) {
        // With Control held the character is a control code; the key code names the letter.
        const char16_t letter = (keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9')
                                    ? static_cast<char16_t>(keyCode)
                                    : upper(character);
        const auto titleAt = [letter](std::size_t index) {
            return [letter, index](C3DButton& button) {
                const std::u16string& title = button.GetTitle().text();
                // The length test covers empty and one-letter titles, which have no unit at the
                // index asked for.
                return title.size() > index && upper(title[index]) == letter;
            };
        };
        // The second letters are tried whenever the first letters give no single match, also when
        // several match. With the buttons Save, Skip and Use, Control+S finds two first letters,
        // then only Use by its second letter, and presses Use.
        C3DButton* button = soleButton(titleAt(0));
        if (button == nullptr)
            button = soleButton(titleAt(1));
        pressButton(button);
    }
    // In a window that is not top-level and has no default button, Return in a text field acts
    // like Tab.
    if (character == kReturnCharacter && !IsTopLevel() && m_defaultButton == nullptr)
        if (auto* view = dynamic_cast<CView*>(currentCommandTarget());
            dynamic_cast<CAbstractText*>(view) != nullptr) {
            TabToField(true);
            return;
        }
    CDialog::HandleKeyDown(character, keyCode, event);
}

void CDLOGExtra::AskToClose()
{
    CWindow::AskToClose();
}

void CDLOGExtra::RemoveSource(CCollaborator* provider)
{
    // Forgets the saved target once it is removed as a source, so that Validate does not hand the
    // command target to it afterwards.
    if (provider == m_savedTarget)
        m_savedTarget = nullptr;
    CDialog::RemoveSource(provider);
}

bool CDLOGExtra::Validate()
{
    // The checks may run other code, so the target is attached as a source for their duration;
    // RemoveSource then clears the pointer if the target is withdrawn meanwhile.
    m_savedTarget = currentCommandTarget();
    if (m_savedTarget != nullptr)
        AttachToSource(m_savedTarget);
    const bool valid = CDialog::Validate();
    // The old target is not restored after a failure, because CDialog::Validate has normally moved
    // the target to the failing field.
    if (!valid) {
        if (m_savedTarget != nullptr)
            DetachFromSource(m_savedTarget);
        m_savedTarget = nullptr;
        Select();
        return false;
    }
    // Given back only in a window that is not top-level and only if the target has moved. In a
    // top-level window the target stays on the window, where CDialog::Validate put it.
    if (!IsTopLevel() && m_savedTarget != nullptr && currentCommandTarget() != m_savedTarget)
        m_savedTarget->BecomeTarget(true);
    if (m_savedTarget != nullptr)
        DetachFromSource(m_savedTarget);
    m_savedTarget = nullptr;
    return true;
}

} // namespace pelrano
