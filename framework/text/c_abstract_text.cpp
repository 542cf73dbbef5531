/*
 * Runs the editing side of a text pane: keys, commands, menus, scrolling to the selection, and
 * undo. A typed key goes through HandleKeyDown into an open CTextEditTask that gathers a run of
 * typing, while menu commands go through ExecuteCommand and runTask, which make a new task and run
 * it. Tasks are handed to the next handler, and the pane keeps only plain pointers to them. Each
 * side therefore has to tell the other when it goes away: a dying task calls ForgetTask, and a
 * dying pane calls DetachPane.
 */
#include "framework/text/c_abstract_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QCursor>
#include <QString>
#include <QWidget>

#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "framework/drawing/drawing_text.h"
#include "framework/text/text_clipboard.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/windows/c_application.h"
#include "framework/windows/menu_link.h"

namespace pelrano {

namespace {

// Menu numbers as found in the upper 16 bits of a negated menu command. Item 3 of menu 16 arrives
// as -(16 * 65536 + 3) = -1048579.
constexpr std::int32_t kFontMenu = 16;
constexpr std::int32_t kSizeMenu = 17;

void beep()
{
    if (CApplication* application = CApplication::instance())
        application->Beep();
}

// Null when there is no application, so callers check the result.
CMenuLink* menuBar()
{
    CApplication* application = CApplication::instance();
    return application != nullptr ? application->GetMenuBar() : nullptr;
}

// The text of a menu item's command, as the menu bar has it.
std::string menuItemText(std::int32_t command)
{
    CMenuLink* menus = menuBar();
    return menus != nullptr ? menus->CommandText(command) : std::string();
}

} // namespace

// Makes a handle of raw UTF-16 units with no terminator; its size counts bytes. Empty text gives a
// handle of size 0, not null. The caller has to dispose of it.
Handle newTextHandle(std::u16string_view text)
{
    const auto bytes = static_cast<std::int32_t>(text.size() * sizeof(char16_t));
    Handle handle = newHandle(bytes);
    failIfNull(handle);
    if (bytes > 0)
        std::memcpy(handle->block, text.data(), static_cast<std::size_t>(bytes));
    return handle;
}

// Returns a copy that no longer depends on the handle. Null and empty handles both give an empty
// string, and an odd last byte is dropped: 5 bytes give 2 units.
std::u16string handleText(Handle handle)
{
    if (handle == nullptr || handle->size <= 0)
        return {};
    std::u16string text(static_cast<std::size_t>(handle->size) / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), handle->block, text.size() * sizeof(char16_t));
    return text;
}

// The text must not point into this handle's own block, because resizing may move or cut that
// block before the copy.
void setHandleText(Handle handle, std::u16string_view text)
{
    const auto bytes = static_cast<std::int32_t>(text.size() * sizeof(char16_t));
    if (!resizeHandle(handle, bytes))
        failIfAllocError();
    if (bytes > 0)
        std::memcpy(handle->block, text.data(), static_cast<std::size_t>(bytes));
}

// ---------------------------------------------------------------------------------------------
// CAbstractText

ClassId CAbstractText::classId()
{
    // Registered on the first call; later calls return the same id.
    static const ClassId id = registerClassId();
    return id;
}

CAbstractText::CAbstractText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                             std::int32_t height, std::int32_t h, std::int32_t v, SizingMode hSizing,
                             SizingMode vSizing, std::int16_t lineWidth, bool hScroll, bool vScroll)
    : CPanorama(enclosure, nextHandler, width, height, h, v, hSizing, vSizing), m_lineWidth(lineWidth),
      m_hScroll(hScroll), m_vScroll(vScroll)
{
    // A new pane can be clicked and can take the keyboard until SetTextModes says otherwise.
    SetAcceptsClicks(true);
    SetCanBeTarget(true);
}

CAbstractText::~CAbstractText()
{
    // The chain of command may keep the pane's last task after the pane is gone: the task
    // must not reach back to it.
    if (auto* edit = dynamic_cast<CTextEditTask*>(GetLastTask()))
        edit->DetachPane();
    else if (auto* style = dynamic_cast<CTextStyleTask*>(GetLastTask()))
        style->DetachPane();
    // The typing task need not be the last task, so it is detached separately.
    if (m_typingTask != nullptr)
        m_typingTask->DetachPane();
    m_typingTask = nullptr;
    SetLastTask(nullptr);
}

CAbstractText* CAbstractText::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CAbstractText*>(CPanorama::IsA(id));
}

// Called from the tasks' destructors. The comparisons matter: an old task that dies after a newer
// one was set must not clear the newer one's pointers.
void CAbstractText::ForgetTask(CTask* task)
{
    if (m_typingTask == task)
        m_typingTask = nullptr;
    if (GetLastTask() == task)
        SetLastTask(nullptr);
}

void CAbstractText::SetTextString(const UString& text)
{
    SetText(text.wideChars(), static_cast<std::int32_t>(text.length()));
}

void CAbstractText::SetTextHandle(Handle text)
{
    // The local copy has to live until SetText has read from it.
    const std::u16string units = handleText(text);
    SetText(units.data(), static_cast<std::int32_t>(units.size()));
}

void CAbstractText::InsertTextHandle(Handle text, bool redraw)
{
    const std::u16string units = handleText(text);
    InsertText(units.data(), static_cast<std::int32_t>(units.size()), redraw);
}

// Editing and styling both require a selectable pane, so (true, false, true) turns all three off.
// The selectable state has no field of its own: it is the accepts-clicks flag, which GetTextModes
// reads back through WantsClicks.
void CAbstractText::SetTextModes(bool editable, bool selectable, bool styleable)
{
    m_editable = selectable && editable;
    m_styleable = selectable && styleable;
    SetAcceptsClicks(selectable);
    SetCanBeTarget(selectable);
}

void CAbstractText::GetTextModes(bool& editable, bool& selectable, bool& styleable) const
{
    editable = m_editable;
    selectable = WantsClicks();
    styleable = m_styleable;
}

// The name is a length-prefixed string: byte 0 holds the length and the characters follow without
// a terminator. An unknown font gives a negative number and leaves the current font in place.
void CAbstractText::SetFontByName(const unsigned char* name)
{
    if (name == nullptr)
        return;
    const std::int32_t number =
        fontNumberOfName(std::string_view(reinterpret_cast<const char*>(name + 1), name[0]));
    if (number >= 0)
        SetFontNumber(static_cast<std::int16_t>(number));
}

// Reads the character that ends at position and moves position to its start. A surrogate pair
// counts as one character: with a pair at units 3 and 4, position 5 gives both units and becomes
// 3. At the start of the text, or past its end, the text comes back empty and position is
// unchanged.
void CAbstractText::GetCharBefore(std::int32_t& position, std::u16string& text)
{
    text.clear();
    if (position <= 0 || GetLength() == 0)
        return;
    Handle handle = GetTextHandle();
    const std::u16string all = handleText(handle);
    if (position > static_cast<std::int32_t>(all.size()))
        return;
    --position;
    std::int32_t start = position;
    if (start > 0 && isLowSurrogate(all[static_cast<std::size_t>(start)]) &&
        isHighSurrogate(all[static_cast<std::size_t>(start - 1)]))
        --start;
    text = all.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(position - start + 1));
    position = start;
}

// Reads one character forwards, taking both units of a surrogate pair. At or past the end of the
// text the result is empty, which ForwardDelete takes as nothing to delete.
void CAbstractText::GetCharAt(std::int32_t position, std::u16string& text)
{
    text.clear();
    const std::int32_t length = GetLength();
    if (length <= 0 || position < 0 || position >= length)
        return;
    const std::u16string all = handleText(GetTextHandle());
    std::size_t count = 1;
    const auto at = static_cast<std::size_t>(position);
    if (isHighSurrogate(all[at]) && at + 1 < all.size() && isLowSurrogate(all[at + 1]))
        count = 2;
    text = all.substr(at, count);
}

void CAbstractText::SetWholeLines(bool whole)
{
    m_wholeLines = whole;
    CalcAperture();
}

// The base class sets the aperture first; the limit then trims its height so that no line is cut
// off at the bottom.
void CAbstractText::CalcAperture()
{
    CPanorama::CalcAperture();
    if (m_wholeLines)
        limitApertureHeight(wholeLinesHeight());
}

std::int32_t CAbstractText::wholeLinesHeight()
{
    Rect frame;
    GetFrame(frame);
    const std::int32_t frameHeight = frame.height();
    if (m_fixedLineHeights) {
        // With a step of 15, a frame of 100 gives 90. A frame lower than one step keeps its own
        // height.
        const std::int32_t step = GetLineHeight(1) - 1;
        if (step > 0 && frameHeight >= step)
            return frameHeight / step * step;
        return frameHeight;
    }
    // Lines of their own heights: from the line at the top of the frame to the last that fits.
    const std::int32_t first = GetLineOfChar(GetCharAtPoint({frame.left + 1, frame.top + 1}));
    const std::int32_t lastIndex = GetCharAtPoint({frame.left + 1, frame.top + frameHeight - 1});
    std::int32_t last = lastIndex > 0 ? GetLineOfChar(lastIndex) : GetNumLines() - 1;
    if (last <= first)
        return frameHeight;
    std::int32_t height = GetLinesHeight(first + 1, last + 1);
    // Gives up lines from the bottom until the rest fits; the return below caps the height at the
    // frame in any case.
    while (height > frameHeight && last > first) {
        --last;
        height = GetLinesHeight(first + 1, last + 1);
    }
    return height < frameHeight ? height : frameHeight;
}

// Setting the same value again makes SetWholeLines work out the aperture for the new frame.
void CAbstractText::ResizeFrame(const Rect& delta)
{
    CPanorama::ResizeFrame(delta);
    SetWholeLines(m_wholeLines);
}

// Besides telling dependents, this closes the open typing run, so that the next key starts a
// separate undo step.
void CAbstractText::SelectionChanged()
{
    NotifyDependents(kTextSelectionChanged, nullptr);
    if (m_typingTask != nullptr)
        m_typingTask->SelectionMoved();
}

void CAbstractText::SelectAll(bool redraw)
{
    SetSelection(0, GetLength(), redraw);
}

std::unique_ptr<CTextEditTask> CAbstractText::MakeEditTask(std::int32_t command)
{
    return std::make_unique<CTextEditTask>(*this, command, kTextUndoBase);
}

std::unique_ptr<CTask> CAbstractText::MakeStyleTask(std::int32_t command)
{
    return std::make_unique<CTextStyleTask>(*this, command, static_cast<std::int16_t>(kTextUndoBase + 5));
}

void CAbstractText::ScrollToSelection()
{
    std::int32_t s = 0;
    std::int32_t e = 0;
    GetSelection(s, e);
    const std::int32_t a = GetLineOfChar(s);
    const std::int32_t b = s == e ? a : GetLineOfChar(e);
    const std::int32_t bottom = GetLinesHeight(0, a + 1);
    const std::int32_t top = b > 0 ? GetLinesHeight(0, b) : 0;
    Point position;
    GetScrollPosition(position);
    Rect aperture;
    GetVisibleArea(aperture);
    std::int32_t v = position.v;
    if (bottom >= v + aperture.height())
        v = bottom - aperture.height();
    else if (top < v)
        v = top;
    std::int32_t h = position.h;
    if (m_hScroll) {
        Point at;
        GetCharPosition(v == top ? e : s, at);
        std::int16_t unitH = 1;
        std::int16_t unitV = 1;
        GetUnitSize(unitH, unitV);
        // Converts pixels to scroll units: a character at 350 in a view 200 wide, with a unit of
        // 10, gives 15. Text that fits the width gives 0, and the inner max prevents a division by
        // zero.
        h = std::max<std::int32_t>((at.h - aperture.width()) / std::max<std::int16_t>(unitH, 1), 0);
    }
    if (h == position.h && v == position.v)
        return;
    ScrollNotice(true, true);
    ScrollTo({h, v}, true);
    ScrollNotice(false, true);
}

void CAbstractText::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    // Calls without an event count as having no modifier keys held.
    const std::uint32_t modifiers = event != nullptr ? event->modifiers : 0;
    // Control+Z undoes, Control+Shift+Z and Control+Y redo the pane's last change, as in the
    // desktop's own edit fields, whether or not a menu carries an Undo item.
    if ((modifiers & (kControlKey | kAltKey)) == kControlKey && (keyCode == 'Z' || keyCode == 'Y')) {
        undoLastTask(keyCode == 'Y' || (modifiers & kShiftKey) != 0);
        return;
    }
    if ((modifiers & kControlKey) != 0 || character == kEscapeCharacter ||
        (keyCode >= kVkF1 && keyCode <= kVkF24) || keyCode == kVkPageUp || keyCode == kVkPageDown ||
        keyCode == kVkHome) {
        CPanorama::HandleKeyDown(character, keyCode, event);
        return;
    }
    // End scrolls to the bottom without moving the caret; the max keeps short text at position 0.
    if (keyCode == kVkEnd) {
        if (CScrollPane* scrollPane = GetScrollPane()) {
            Rect bounds;
            GetBounds(bounds);
            std::int32_t pageH = 0;
            std::int32_t pageV = 0;
            GetFrameSizeInUnits(pageH, pageV);
            ScrollTo({0, std::max<std::int32_t>(bounds.height() - pageV, 0)}, true);
            scrollPane->Calibrate();
        }
        return;
    }
    // Arrow keys go straight to TypeCharacter, not through a task, so caret moves are not undo
    // steps. SelectionChanged then ends the typing run.
    if (keyCode >= kVkLeft && keyCode <= kVkDown) {
        if (m_editable) {
            TypeCharacter(character, modifiers, {});
            SelectionChanged();
        }
        return;
    }
    if (!m_editable)
        return;
    // Backspace and Delete edit without writing text; any other key that wrote none types
    // nothing and opens no typing run.
    if (character != kBackspaceCharacter && keyCode != kVkDelete && keyWroteNoText(event))
        return;
    // A run that was closed by a caret move or by Undo takes no more keys. Its pointers are
    // cleared so that the block below opens a new task.
    if (m_typingTask != nullptr && !m_typingTask->IsTyping()) {
        if (CBureaucrat* next = GetNextHandler())
            next->Notify(nullptr);
        m_typingTask = nullptr;
        SetLastTask(nullptr);
    }
    // The task has to be made before the key takes effect, because its constructor saves the
    // selected text that the key may replace. If there is no next handler, the task is destroyed
    // on return and its destructor clears the last-task pointer through ForgetTask.
    if (m_typingTask == nullptr) {
        std::unique_ptr<CTextEditTask> task = MakeEditTask(0);
        CTextEditTask* typing = task.get();
        SetLastTask(typing);
        if (CBureaucrat* next = GetNextHandler())
            next->Notify(std::move(task));
        else
            return; // nobody keeps the task: the key cannot be undone and is dropped
        m_typingTask = typing;
    }
    m_typingTask->HandleKey(character, keyCode, event);
}

// Undo and redo share one command, so the task's state is checked first. After one Control+Z the
// task is undone, and a second Control+Z stops here instead of redoing the change.
void CAbstractText::undoLastTask(bool redo)
{
    CTask* last = GetLastTask();
    if (last == nullptr || last->IsUndone() != redo)
        return;
    ExecuteCommand(kUndoCommand);
}

// Control combinations do not repeat, so holding Control+Z undoes once.
void CAbstractText::HandleKeyRepeat(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    if (event != nullptr && (event->modifiers & kControlKey) != 0)
        return;
    HandleKeyDown(character, keyCode, event);
}

// Closes any typing run, hands the task over and then runs it. The plain pointer is taken before
// the move, and the handler must keep the task alive until Do returns. Without a handler the task
// runs once, is destroyed on return, and cannot be undone.
void CAbstractText::runTask(std::unique_ptr<CTask> task, bool remember)
{
    m_typingTask = nullptr;
    CTask* running = task.get();
    // Set before the handover: if the handler drops the previous task then, ForgetTask no longer
    // finds it here and leaves the new pointer alone.
    SetLastTask(running);
    CBureaucrat* next = GetNextHandler();
    if (next == nullptr) {
        running->Do();
        SetLastTask(nullptr);
        return;
    }
    if (remember)
        next->RememberLastTask(std::move(task));
    else
        next->Notify(std::move(task));
    running->Do();
}

void CAbstractText::runEditTask(std::int32_t command)
{
    runTask(MakeEditTask(command), command == kCopyCommand);
}

// A pane that cannot be styled ignores the command without a beep.
void CAbstractText::runStyleTask(std::int32_t command)
{
    if (m_styleable)
        runTask(MakeStyleTask(command), false);
}

void CAbstractText::ExecuteCommand(std::int32_t command)
{
    if (command < 0) {
        // Negating the command and shifting by 16 gives the menu number: -1048579 becomes 16.
        // Other menus go to the base class.
        const auto menu = static_cast<std::int16_t>(static_cast<std::uint32_t>(-command) >> 16);
        if (menu == kFontMenu || menu == kSizeMenu)
            runStyleTask(command);
        else
            CPanorama::ExecuteCommand(command);
        return;
    }
    switch (command) {
    case kCutCommand:
    case kClearCommand:
        if (m_editable)
            runEditTask(command);
        else
            beep();
        return;
    // Copy changes no text, so it is allowed in a read-only pane, where Cut and Clear only beep.
    case kCopyCommand:
        runEditTask(command);
        return;
    case kPasteCommand:
        if (!clipboardHasText())
            CPanorama::ExecuteCommand(command);
        else if (m_editable)
            runEditTask(command);
        else
            beep();
        return;
    case kSelectAllCommand:
        Prepare();
        SelectAll(true);
        SelectionChanged();
        return;
    default:
        break;
    }
    // These ranges must match the ones in CTextStyleTask::Do; a number accepted only here would
    // make a task that changes nothing.
    if ((command >= 30 && command <= 37) || (command >= 40 && command <= 42) ||
        (command >= 50 && command <= 52)) {
        runStyleTask(command);
        return;
    }
    CPanorama::ExecuteCommand(command);
}

void CAbstractText::RefreshMenus()
{
    CPanorama::RefreshMenus();
    CMenuLink* menus = menuBar();
    if (menus == nullptr)
        return;
    if (WantsClicks())
        menus->EnableCommand(kSelectAllCommand);
    std::int32_t s = 0;
    std::int32_t e = 0;
    GetSelection(s, e);
    // Copy needs a selection, and Cut and Clear also need an editable pane. Paste depends on the
    // clipboard, not on the selection.
    if (s != e) {
        menus->EnableCommand(kCopyCommand);
        if (m_editable) {
            menus->EnableCommand(kCutCommand);
            menus->EnableCommand(kClearCommand);
        }
    }
    if (m_editable && clipboardHasText())
        menus->EnableCommand(kPasteCommand);
}

// The pane is active exactly when it takes the target; if the base class refuses the change,
// activation is left alone.
bool CAbstractText::BecomeTarget(bool become)
{
    if (!CPanorama::BecomeTarget(become))
        return false;
    if (become)
        Activate();
    else
        Deactivate();
    return true;
}

void CAbstractText::UpdateCursor(std::int32_t, std::int32_t, QRegion&)
{
    if (!WantsClicks())
        return;
    if (QWidget* widget = NativeChild())
        widget->setCursor(Qt::IBeamCursor);
}

// ---------------------------------------------------------------------------------------------
// CTextEditTask

CTextEditTask::CTextEditTask(CAbstractText& pane, std::int32_t command, std::int16_t base)
    : CTask(base <= 0 ? 0 : static_cast<std::int16_t>(command == 0 ? base : command - 17 + base)),
      m_pane(pane), m_command(command), m_typing(command == 0), m_changesText(command != kCopyCommand),
      m_usesClipboard(command == kCutCommand || command == kCopyCommand)
{
    // Both sides start with the current selection as their range. The selected text is saved at
    // once as the old side, so that typing over it can be undone; the new side's text stays null
    // until Undo saves it.
    std::int32_t s = 0;
    std::int32_t e = 0;
    pane.GetSelection(s, e);
    m_new = {nullptr, s, e, s, e};
    m_old = {nullptr, s, e, s, e};
    SaveText(true);
    // Cut and Copy overwrite the clipboard, so its earlier text is kept for Undo. The flag tells
    // Undo whether to write that text back or to clear the clipboard.
    if (m_usesClipboard)
        m_hadClipboard = readClipboardText(m_savedClipboard);
}

// Once the pane is gone its reference must not be used, but the saved text still has to be
// released.
CTextEditTask::~CTextEditTask()
{
    if (!m_paneGone)
        m_pane.ForgetTask(this);
    disposeHandle(m_new.text);
    disposeHandle(m_old.text);
}

// The task owns both handles; the earlier copy is released first, so the method can be called
// repeatedly.
void CTextEditTask::SaveText(bool old)
{
    Side& side = old ? m_old : m_new;
    disposeHandle(side.text);
    side.text = m_pane.CopyTextRange(side.rangeStart, side.rangeEnd);
}

void CTextEditTask::prependOldText(const std::u16string& text)
{
    if (m_old.text == nullptr)
        m_old.text = newTextHandle({});
    setHandleText(m_old.text, text + handleText(m_old.text));
}

void CTextEditTask::appendOldText(const std::u16string& text)
{
    if (m_old.text == nullptr)
        m_old.text = newTextHandle({});
    setHandleText(m_old.text, handleText(m_old.text) + text);
}

// After the command the selection's end marks the end of the new text: pasting 5 units at 10
// leaves the caret at 15 and the range 10 to 15. Cutting 4 to 9 leaves the empty range 4 to 4.
void CTextEditTask::Do()
{
    m_pane.DoEditCommand(m_command);
    std::int32_t s = 0;
    std::int32_t e = 0;
    m_pane.GetSelection(s, e);
    m_new.selStart = s;
    m_new.selEnd = e;
    m_new.rangeEnd = e;
    if (m_command != kCopyCommand)
        NotifyChange(true);
}

// Applies one key and moves the run's end by the change in text length. Typing one letter over the
// selection 4 to 9 shortens the text by 4, so the run becomes 4 to 5.
void CTextEditTask::HandleKey(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    const std::int32_t before = m_pane.GetLength();
    m_event = event != nullptr ? *event : EventRecord{};
    if (character == kBackspaceCharacter)
        Backspace();
    else if (keyCode == kVkDelete)
        ForwardDelete();
    else
        TypeChar(character);
    // The run's range follows the text: deletions inside the run shrink it, so that Undo
    // never takes away text that lies after the run.
    if (m_typing)
        m_new.rangeEnd = std::max(m_new.rangeEnd + m_pane.GetLength() - before, m_new.rangeStart);
    NotifyChange(true);
}

void CTextEditTask::TypeChar(char16_t character)
{
    m_pane.TypeCharacter(character, m_event.modifiers, m_event.text);
}

void CTextEditTask::Backspace()
{
    std::int32_t s = 0;
    std::int32_t e = 0;
    m_pane.GetSelection(s, e);
    // With the caret at the start of the run, Backspace removes text from before it, which has to
    // be saved first. For a run starting at 10, the unit at 9 goes to the front of the old text
    // and both ranges start at 9. Characters typed within the run need no saving.
    if (s <= m_new.rangeStart && s == e) {
        std::int32_t position = s;
        std::u16string before;
        m_pane.GetCharBefore(position, before);
        if (before.empty())
            return;
        prependOldText(before);
        const auto length = static_cast<std::int32_t>(before.size());
        m_new.rangeStart -= length;
        m_old.rangeStart -= length;
    }
    m_pane.TypeCharacter(kBackspaceCharacter, m_event.modifiers, {});
}

void CTextEditTask::ForwardDelete()
{
    std::int32_t s = 0;
    std::int32_t e = 0;
    m_pane.GetSelection(s, e);
    // A selection was already saved by the constructor; a bare caret needs the following character
    // added to the old text. For a run from 10 to 12 the end goes to 13, and HandleKey brings it
    // back to 12 after the deletion.
    if (s == e) {
        std::u16string at;
        m_pane.GetCharAt(s, at);
        if (at.empty())
            return;
        appendOldText(at);
        const auto units = static_cast<std::int32_t>(at.size());
        m_old.rangeEnd += units;
        // The character lies after the run's own text, which keeps its length: HandleKey takes
        // the shorter text off the run's end, so the end moves on by as much first.
        m_new.rangeEnd += units;
    }
    m_pane.TypeCharacter(kForwardDeleteCharacter, m_event.modifiers, {});
}

// The final selection is stored so that Redo can bring it back.
void CTextEditTask::EndTyping()
{
    m_typing = false;
    std::int32_t s = 0;
    std::int32_t e = 0;
    m_pane.GetSelection(s, e);
    m_new.selStart = s;
    m_new.selEnd = e;
}

// While the task is undone, the pane's selection belongs to the old text and must not be stored as
// the new side's.
void CTextEditTask::SelectionMoved()
{
    if (!IsUndone())
        EndTyping();
}

// Calls DoEditCommand directly instead of ExecuteCommand, so clearing creates no further task.
void CTextEditTask::ClearRange(bool old)
{
    const Side& side = old ? m_old : m_new;
    m_pane.SetSelection(side.rangeStart, side.rangeEnd, true);
    m_pane.DoEditCommand(kClearCommand);
}

// Expects the other side's range to be cleared already. The text goes in at the range's start, and
// the selection is set last because its positions count on the inserted text.
void CTextEditTask::RestoreText(bool old, bool freeAfter)
{
    Side& side = old ? m_old : m_new;
    m_pane.SetSelection(side.rangeStart, side.rangeStart, false);
    m_pane.InsertTextHandle(side.text, false);
    m_pane.SetSelection(side.selStart, side.selEnd, true);
    if (freeAfter) {
        disposeHandle(side.text);
        side.text = nullptr;
    }
}

// True is used by Redo: what was cut or copied is the old side's text, so it goes to the clipboard
// again. False puts back what was there before the command.
void CTextEditTask::RestoreClipboard(bool old)
{
    if (old) {
        writeClipboardText(handleText(m_old.text));
    } else if (m_hadClipboard) {
        writeClipboardText(m_savedClipboard);
    } else {
        clearClipboard();
    }
}

// Swaps the new text for the old. With "xyz" typed over "ab" at 4, it saves "xyz", clears 4 to 7
// and inserts "ab" at 4. The base class is called first, so the state changes even when the pane
// is gone.
void CTextEditTask::Undo()
{
    CTask::Undo();
    if (m_paneGone)
        return;
    if (m_changesText) {
        if (m_typing)
            EndTyping();
        m_pane.Prepare();
        // Must come before ClearRange, which removes the only copy of the text that Redo needs.
        SaveText(false);
        ClearRange(false);
        RestoreText(true, false);
    }
    if (m_usesClipboard)
        RestoreClipboard(false);
    if (m_command != kCopyCommand)
        NotifyChange(false);
}

void CTextEditTask::Redo()
{
    CTask::Undo(); // clears the undone state
    if (m_paneGone)
        return;
    // Reopens a typing run, so that further keys can join it.
    if (m_command == 0)
        m_typing = true;
    if (m_changesText) {
        m_pane.Prepare();
        ClearRange(true);
        // The new side's copy is freed after use, since the next Undo saves the text again.
        RestoreText(false, true);
    }
    if (m_usesClipboard)
        RestoreClipboard(true);
    NotifyChange(true);
}

// The record lives only for this call and its handles still belong to the task, so dependents must
// neither keep nor dispose of them. The last value is true after a change or Redo and false after
// Undo.
void CTextEditTask::NotifyChange(bool done)
{
    TextChangeRecord record{m_new.text, m_new.rangeStart, m_new.rangeEnd, m_new.selStart, m_new.selEnd,
                            m_old.text, m_old.rangeStart, m_old.rangeEnd, m_old.selStart, m_old.selEnd,
                            done};
    m_pane.NotifyDependents(kTextChanged, &record);
}

// ---------------------------------------------------------------------------------------------
// CTextStyleTask

CTextStyleTask::CTextStyleTask(CAbstractText& pane, std::int32_t command, std::int16_t undoTextIndex)
    : CTask(undoTextIndex <= 0 ? 0 : undoTextIndex), m_pane(pane), m_command(command)
{
}

CTextStyleTask::~CTextStyleTask()
{
    if (!m_paneGone)
        m_pane.ForgetTask(this);
}

void CTextStyleTask::SaveStyle()
{
    m_pane.GetStyle(15, m_saved);
}

// Saves the present style, alignment and spacing first, then makes one change and notes its kind
// in m_changed, which tells ApplySaved what to put back.
void CTextStyleTask::Do()
{
    SaveStyle();
    m_savedAlignment = m_pane.GetAlignment();
    m_savedSpacing = m_pane.GetSpacing();
    const std::int32_t command = m_command;
    if (command < 0) {
        const auto menu = static_cast<std::uint32_t>(-command) >> 16;
        const auto item = static_cast<std::int16_t>(static_cast<std::uint32_t>(-command) & 0xFFFF);
        // The item's text names the font or the size; the menu bar gives the items' texts.
        const std::string text = menuItemText(command);
        if (menu == 16) {
            unsigned char name[256];
            // The length has to fit in the leading byte, so longer names are cut at 255.
            const std::size_t length = std::min<std::size_t>(text.size(), 255);
            name[0] = static_cast<unsigned char>(length);
            std::memcpy(name + 1, text.data(), length);
            m_pane.SetFontByName(name);
            m_changed = 1;
        } else if (menu == 17) {
            (void)item;
            // atoi reads the leading digits, so an item text of "12 pt" gives 12.
            m_pane.SetFontSize(static_cast<std::int16_t>(std::atoi(text.c_str())));
            m_changed = 4;
        }
        return;
    }
    // Command 30 clears all style bits; 31 to 37 each set a single bit, so 31 gives 1 and 33 gives
    // 4.
    if (command == 30) {
        m_pane.SetFontStyle(0);
        m_changed = 2;
    } else if (command >= 31 && command <= 37) {
        m_pane.SetFontStyle(static_cast<std::int16_t>(1 << (command - 31)));
        m_changed = 2;
    } else if (command >= 40 && command <= 42) {
        m_pane.SetAlignment(command);
        m_changed = 32;
    } else if (command >= 50 && command <= 52) {
        m_pane.SetSpacing(command);
        m_changed = 64;
    }
}

// Puts back only the attribute this task changed. Alignment and spacing swap with the saved value
// here, while Undo does the same for font, style and size through m_saved.
void CTextStyleTask::ApplySaved()
{
    switch (m_changed) {
    case 1:
        m_pane.SetFontNumber(m_saved.fontNumber);
        break;
    case 2:
        m_pane.SetFontStyle(m_saved.style);
        break;
    case 4:
        m_pane.SetFontSize(m_saved.size);
        break;
    case 32: {
        const std::int32_t current = m_pane.GetAlignment();
        m_pane.SetAlignment(m_savedAlignment);
        m_savedAlignment = current;
        break;
    }
    case 64: {
        const std::int32_t current = m_pane.GetSpacing();
        m_pane.SetSpacing(m_savedSpacing);
        m_savedSpacing = current;
        break;
    }
    default:
        break;
    }
}

// Each call swaps the saved and current styles, so a second call brings the change back. If 12 was
// changed to 18, the first call applies 12 and keeps 18 for the next.
void CTextStyleTask::Undo()
{
    CTask::Undo();
    if (m_paneGone)
        return;
    m_pane.Prepare();
    const TextStyleRecord old = m_saved;
    SaveStyle();
    const TextStyleRecord current = m_saved;
    // ApplySaved reads m_saved, so the old style goes back there for the call, and the one just
    // read replaces it afterwards.
    m_saved = old;
    ApplySaved();
    m_saved = current;
}

} // namespace pelrano
