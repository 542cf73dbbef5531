#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/text/byte_text.h"
#include "framework/loop/c_task.h"
#include "framework/loop/event_record.h"
#include "framework/loop/notification_code.h"
#include "framework/memory/handle_memory.h"
#include "framework/text/text_style_record.h"
#include "framework/views/c_panorama.h"

namespace pelrano {

class CTextEditTask;
class UString;

// Notifications of text panes: the selection changed (no data); the text changed (a
// TextChangeRecord).
inline constexpr NotificationCode kTextSelectionChanged = notificationCode("ABS0");
inline constexpr NotificationCode kTextChanged = notificationCode("ABS1");

// Edit commands of text panes.
inline constexpr std::int32_t kCutCommand = 18;
inline constexpr std::int32_t kCopyCommand = 19;
inline constexpr std::int32_t kPasteCommand = 20;
inline constexpr std::int32_t kClearCommand = 21;
inline constexpr std::int32_t kSelectAllCommand = 23;

// What a text change did, sent with 'ABS1': both sides' text (UTF-16 handles, may be null),
// changed range and selection; done is true after Do and Redo, false after Undo.
struct TextChangeRecord {
    Handle newText = nullptr;
    std::int32_t newRangeStart = 0;
    std::int32_t newRangeEnd = 0;
    std::int32_t newSelStart = 0;
    std::int32_t newSelEnd = 0;
    Handle oldText = nullptr;
    std::int32_t oldRangeStart = 0;
    std::int32_t oldRangeEnd = 0;
    std::int32_t oldSelStart = 0;
    std::int32_t oldSelEnd = 0;
    bool done = false;
};

// The base of the framework's text panes: a scrollable pane that keeps no text itself and
// decides what the edit commands (cut 18, copy 19, paste 20, clear 21, select all 23) and the
// style commands (30-37 faces, 40-42 alignment, 50-52 spacing, items of the font menu 16 and
// the size menu 17) do, which keys it keeps, and which menu items it enables. Every change of
// text or style is an undoable task handed up the chain of command. Positions and lengths are
// UTF-16 units; a range's end is exclusive. Text handles hold UTF-16 units without a
// terminator. Main thread.
//
// Keys: Control+Z undoes the pane's last change, Control+Shift+Z and Control+Y redo it (through
// the application's Undo command, kUndoCommand); other keys with Control, Escape, F1-F24, Page
// Up, Page Down and Home go to the panorama; End scrolls to the end; arrows move the caret
// (editable panes); Backspace and Delete delete backward and forward; any other key is typed
// into the open typing run (a new run starts when none is open). A key's whole Unicode text (a
// character beyond 8 bits, a surrogate pair, input-method text) is typed, not only the
// record's 8-bit character; a key press that wrote no text (Insert, Print, Help) types nothing.
class CAbstractText : public CPanorama {
public:
    CAbstractText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                  std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                  std::int16_t lineWidth, bool hScroll, bool vScroll);
    // Forgets the typing and last tasks (the chain of command owns them).
    ~CAbstractText() override;

    CAbstractText* IsA(ClassId id) override;

    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // A repeat with Control is ignored; otherwise as a key down.
    void HandleKeyRepeat(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    void ExecuteCommand(std::int32_t command) override;
    void RefreshMenus() override;
    // Activates (deactivates) the pane on becoming (resigning) the target; a styleable pane
    // enables (greys) the font, size and style menus.
    bool BecomeTarget(bool become) override;
    // The I-beam over a pane that accepts clicks.
    void UpdateCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;
    // The panorama's resize, then the whole-lines rule again.
    void ResizeFrame(const Rect& delta) override;
    // The frame cut to the enclosure's visible area, then, in whole-lines mode, to the lines
    // that fit whole (SetWholeLines).
    void CalcAperture() override;
    // Scrolls the selection into view.
    void ScrollToSelection() override;

    virtual void SetTextString(const UString& text);
    virtual void SetTextHandle(Handle text);
    // Replaces the whole text.
    virtual void SetText(const char16_t* characters, std::int32_t length) = 0;
    // The pane's own handle, refilled with the current text.
    virtual Handle GetTextHandle() = 0;
    // A new handle with the units [start, end); the caller owns it.
    virtual Handle CopyTextRange(std::int32_t start, std::int32_t end) = 0;
    // Replaces the selection.
    virtual void InsertText(const char16_t* characters, std::int32_t count, bool redraw) = 0;
    virtual void InsertTextHandle(Handle text, bool redraw);
    // Without selectable, editable and styleable are off too; selectable is whether the pane
    // takes clicks and can be the target.
    virtual void SetTextModes(bool editable, bool selectable, bool styleable);
    virtual void GetTextModes(bool& editable, bool& selectable, bool& styleable) const;
    virtual void SetFontNumber(std::int16_t number) = 0;
    virtual std::int16_t GetFontNumber() = 0;
    // The font-list number of the length-prefixed name, when the list has it.
    virtual void SetFontByName(const unsigned char* name);
    virtual void SetFontStyle(std::int16_t styleBits) = 0;
    virtual void SetFontSize(std::int16_t size) = 0;
    virtual std::int16_t GetFontSize() = 0;
    virtual void RefreshText(std::int32_t unused) = 0;
    // Alignment and spacing as command numbers (40-42, 50-52).
    virtual void SetAlignment(std::int32_t command) = 0;
    virtual std::int32_t GetAlignment() const = 0;
    virtual void SetSpacing(std::int32_t command) = 0;
    virtual std::int32_t GetSpacing() const = 0;
    virtual void SetHorizontalScroll(bool scroll) { m_hScroll = scroll; }
    // Pixel height of lines first to last (1-based).
    virtual std::int32_t GetLinesHeight(std::int32_t first, std::int32_t last) = 0;
    virtual std::int32_t GetLineHeight(std::int32_t line) { return GetLinesHeight(line, line); }
    virtual std::int32_t GetCharAtPoint(const Point& point) = 0;
    virtual void GetCharPosition(std::int32_t index, Point& point) = 0;
    virtual void GetStyleAt(std::int32_t position, TextStyleRecord& style) = 0;
    virtual void GetStyle(std::int32_t mode, TextStyleRecord& style) = 0;
    // The character before the position (position moved back over it); empty at the start.
    // A surrogate pair counts as one character.
    virtual void GetCharBefore(std::int32_t& position, std::u16string& text);
    // The character at the position; empty at or past the end.
    virtual void GetCharAt(std::int32_t position, std::u16string& text);
    // Whole-lines mode: the aperture shows only lines that fit whole. With fixed line heights
    // its height becomes the largest multiple of the line step (the first line's height less 1)
    // within the frame's height; otherwise the height of the lines from the first visible one
    // to the last that fits whole. Without it, the whole frame.
    virtual void SetWholeLines(bool whole);
    virtual bool GetWholeLines() const { return m_wholeLines; }
    // 0-based line of a character index.
    virtual std::int32_t GetLineOfChar(std::int32_t index) = 0;
    virtual std::int32_t GetLength() = 0;
    virtual std::int32_t GetNumLines() = 0;
    // Performs 18-21 on the text without undo.
    virtual void DoEditCommand(std::int32_t command) = 0;
    // Passes one typed key on to the text: the record's character, or the whole text when not
    // empty.
    virtual void TypeCharacter(char16_t character, std::uint32_t modifiers, const std::u16string& text) = 0;
    // 'ABS0' to the dependents; the typing run ends.
    virtual void SelectionChanged();
    virtual void SetSelection(std::int32_t start, std::int32_t end, bool redraw) = 0;
    virtual void GetSelection(std::int32_t& start, std::int32_t& end) = 0;
    virtual void SelectAll(bool redraw);
    virtual void ScrollNotice(bool before, bool redraw) = 0;
    virtual std::unique_ptr<CTextEditTask> MakeEditTask(std::int32_t command);
    virtual std::unique_ptr<CTask> MakeStyleTask(std::int32_t command);
    virtual void PrepareColors() = 0;

    bool IsEditable() const { return m_editable; }
    bool IsStyleable() const { return m_styleable; }
    std::int16_t GetLineWidth() const { return m_lineWidth; }
    bool HasHorizontalScroll() const { return m_hScroll; }
    bool HasVerticalScroll() const { return m_vScroll; }
    CTextEditTask* GetTypingTask() const { return m_typingTask; }
    // Used by the task: forgets it when it goes.
    void ForgetTask(CTask* task);

    static ClassId classId();

protected:
    void SetFixedLineHeights(bool fixed) { m_fixedLineHeights = fixed; }

private:
    // The aperture's height in whole-lines mode (SetWholeLines).
    std::int32_t wholeLinesHeight();
    // Undo (redo false) or Redo of the pane's last task through the application's Undo command,
    // when that task is there and can be undone (redone).
    void undoLastTask(bool redo);
    // Hands the task up the chain (remembered only, for copy) and runs it.
    void runTask(std::unique_ptr<CTask> task, bool remember);
    void runEditTask(std::int32_t command);
    void runStyleTask(std::int32_t command);

    CTextEditTask* m_typingTask = nullptr;
    std::int16_t m_lineWidth;
    bool m_fixedLineHeights = true;
    bool m_wholeLines = false;
    bool m_editable = true;
    bool m_styleable = true;
    bool m_hScroll;
    bool m_vScroll;
};

// Undo text index base of the text tasks (typing 1, cut 2, copy 3, paste 4, clear 5, style 6).
inline constexpr std::int16_t kTextUndoBase = 1;

// An undoable change of a text pane's text: a typing run (command 0) or an edit command.
// Keeps the text it replaced and, for cut and copy, the clipboard's text before.
class CTextEditTask : public CTask {
public:
    CTextEditTask(CAbstractText& pane, std::int32_t command, std::int16_t base);
    // Frees the saved texts; the pane forgets the task.
    ~CTextEditTask() override;

    void Do() override;
    void Undo() override;
    void Redo() override;

    virtual void HandleKey(char16_t character, std::int32_t keyCode, const EventRecord* event);
    virtual void EndTyping();
    virtual void SelectionMoved();
    virtual bool IsTyping() const { return m_typing && !IsUndone(); }
    virtual void TypeChar(char16_t character);
    virtual void Backspace();
    virtual void ForwardDelete();
    // The text of the old (true) or the new range into that side's handle.
    virtual void SaveText(bool old);
    virtual void ClearRange(bool old);
    virtual void RestoreText(bool old, bool freeAfter);
    virtual void RestoreClipboard(bool old);
    virtual void NotifyChange(bool done);

    std::int32_t GetCommand() const { return m_command; }
    Handle GetOldText() const { return m_old.text; }
    // The pane is going: Undo and Redo do nothing from now on.
    void DetachPane() { m_paneGone = true; }

private:
    struct Side {
        Handle text = nullptr;
        std::int32_t rangeStart = 0;
        std::int32_t rangeEnd = 0;
        std::int32_t selStart = 0;
        std::int32_t selEnd = 0;
    };
    void prependOldText(const std::u16string& text);
    void appendOldText(const std::u16string& text);

    CAbstractText& m_pane;
    std::int32_t m_command;
    Side m_new;
    Side m_old;
    std::u16string m_savedClipboard;
    bool m_hadClipboard = false;
    bool m_paneGone = false;
    bool m_typing;
    bool m_changesText;
    bool m_usesClipboard;
    EventRecord m_event;
};

// An undoable change of a text pane's style: font, face, size, alignment or spacing. Undo and
// Redo swap the saved and the current state.
class CTextStyleTask : public CTask {
public:
    CTextStyleTask(CAbstractText& pane, std::int32_t command, std::int16_t undoTextIndex);
    ~CTextStyleTask() override;

    void Do() override;
    void Undo() override;

    virtual void SaveStyle();
    virtual void ApplySaved();

    std::int16_t GetChangedKind() const { return m_changed; }
    // The pane is going: Undo and Redo do nothing from now on.
    void DetachPane() { m_paneGone = true; }
    bool IsPaneGone() const { return m_paneGone; }

private:
    CAbstractText& m_pane;
    std::int32_t m_command;
    TextStyleRecord m_saved;
    std::int32_t m_savedAlignment = 0;
    std::int32_t m_savedSpacing = 0;
    std::int16_t m_changed = 0;
    bool m_paneGone = false;
};

} // namespace pelrano

namespace pelrano {

// Text handles: a new handle holding the units (null never; a failed allocation raises the
// memory failure), a handle's units, and a handle refilled with the units.
Handle newTextHandle(std::u16string_view text);
std::u16string handleText(Handle handle);
void setHandleText(Handle handle, std::u16string_view text);

} // namespace pelrano
