#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

#include "framework/drawing/drawing_text.h"
#include "framework/drawing/font_record.h"
#include "framework/text/c_abstract_text.h"
#include "framework/views/view_dump.h"

class QLineEdit;
class QPlainTextEdit;

namespace pelrano {

class EditWidget;

// The control's text limit in UTF-16 units; more raises framework error 4.
inline constexpr std::int32_t kEditTextLimit = 1000000;
// Framework error of a text that would pass the limit.
inline constexpr std::int32_t kTextTooLongError = 4;
// Control kinds: the plain edit control and the styled-text control.
inline constexpr const char* kPlainEditClassName = "EDIT";
inline constexpr const char* kRichEditClassName = "RichEdit";

// The concrete text pane: its text lives in a native Qt edit widget, a QLineEdit (single
// line) or a QPlainTextEdit (several lines, wrapped at the widget's width unless it scrolls
// horizontally), or for the styled-text kind a QTextEdit, a child of the window's canvas placed
// over the pane's frame. The pane reaches the widget only through an EditWidget.
//
// Input goes through the framework first: an event filter on the widget turns key presses
// and input-method text into the framework's key records (menu accelerators, the typing
// tasks, Tab, Return and Escape for the dialogs), and the pane then edits the widget. Only
// caret movement (arrows, Home, End, Page Up and Page Down) and clicks and drags reach the
// widget directly; the widget's own undo, context menu, drag and drop, shortcuts and
// middle-button paste are off. A press into the field while a dialog of another window is in
// front is eaten, and presses and keys while the window is behind a modal Qt window
// (modal_widget.h). Line counts and line numbers are visual lines (wrapped lines count).
//
// Text is exchanged in UTF-16; positions are UTF-16 units. Text changes and show and hide
// asked for off the main thread are ignored. Main thread.
class CEditText : public CAbstractText, public ViewDumpFacts {
public:
    // The drawing context's current font, when one is current, becomes the control's font;
    // otherwise the control keeps its default font. className names the control kind:
    // kPlainEditClassName, or kRichEditClassName for a QTextEdit (one line without wrapping
    // when singleLine); another name is taken as the plain kind.
    CEditText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
              std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing, std::int16_t lineWidth,
              bool hScroll, bool vScroll, bool singleLine, const char* className = kPlainEditClassName);
    // Destroys the control and frees the text handle.
    ~CEditText() override;

    CEditText* IsA(ClassId id) override;

    // Does nothing and does not pass the request up.
    void IdleSleep(std::int32_t*) override {}
    // On becoming target the keyboard focus goes to the control (when it takes clicks and
    // the pane is active); on resigning it goes back to the window.
    bool BecomeTarget(bool become) override;
    void Show() override;
    void Hide() override;
    void Activate() override;
    void Deactivate() override;
    // Keeps the click as the last mouse-up record (the control keeps the button-up to
    // itself); then SelectionChanged.
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t clicks) override;
    void Offset(std::int32_t dh, std::int32_t dv, bool redraw) override;
    void ChangeSize(const Rect& delta, bool redraw) override;
    // The control paints itself.
    void Draw(const Rect& area) override;
    void ResizeFrame(const Rect& delta) override;
    void SetAcceptsClicks(bool wants) override;
    // The control keeps its caret in view itself.
    void ScrollToSelection() override;

    void SetText(const char16_t* characters, std::int32_t length) override;
    Handle GetTextHandle() override;
    Handle CopyTextRange(std::int32_t start, std::int32_t end) override;
    void InsertText(const char16_t* characters, std::int32_t count, bool redraw) override;
    void SetTextModes(bool editable, bool selectable, bool styleable) override;
    void SetFontNumber(std::int16_t number) override;
    std::int16_t GetFontNumber() override;
    void SetFontByName(const unsigned char* name) override;
    void SetFontStyle(std::int16_t styleBits) override;
    void SetFontSize(std::int16_t size) override;
    std::int16_t GetFontSize() override;
    void RefreshText(std::int32_t) override { Refresh(); }
    // 40 right, 41 left, 42 centre (others left); text and font stay.
    void SetAlignment(std::int32_t command) override;
    std::int32_t GetAlignment() const override { return m_alignment; }
    // Single spacing only: refreshes and keeps 50.
    void SetSpacing(std::int32_t command) override;
    std::int32_t GetSpacing() const override { return 50; }
    std::int32_t GetLinesHeight(std::int32_t first, std::int32_t last) override;
    std::int32_t GetCharAtPoint(const Point& point) override;
    void GetCharPosition(std::int32_t index, Point& point) override;
    void GetStyleAt(std::int32_t position, TextStyleRecord& style) override;
    void GetStyle(std::int32_t mode, TextStyleRecord& style) override;
    std::int32_t GetLineOfChar(std::int32_t index) override;
    std::int32_t GetLength() override;
    std::int32_t GetNumLines() override;
    // The interior height that shows every line whole: the lines as the widget lays them out
    // (with their leading) and the margins it keeps around them; 0 without a widget.
    std::int32_t GetTextHeight();
    // Cut and copy put the selection on the clipboard; cut and clear remove it; paste
    // inserts the clipboard's text (NUL units dropped). No undo here.
    void DoEditCommand(std::int32_t command) override;
    // Backspace (8), forward delete (kForwardDeleteCharacter), the arrows' characters (0x1C to
    // 0x1F move the caret), or text: the whole text when given, else the character. Control
    // characters are not typed, except Tab and Return in a multi-line pane.
    void TypeCharacter(char16_t character, std::uint32_t modifiers, const std::u16string& text) override;
    void SetSelection(std::int32_t start, std::int32_t end, bool redraw) override;
    void GetSelection(std::int32_t& start, std::int32_t& end) override;
    void ScrollNotice(bool, bool) override {}
    void PrepareColors() override;

    virtual void SetBackgroundColor(std::uint32_t rgb);
    // Makes the widget over the pane's frame (an existing one is replaced).
    virtual void MakeNativeControl();
    // Raises framework error 4 when the text would pass the limit after adding count units
    // (less the selection when it is replaced).
    virtual void CheckRoom(std::int32_t count, bool replacesSelection);
    // Puts the widget over the pane's frame, shown while the pane is shown on screen.
    virtual void PlaceNativeControl();
    // Bounds: the control's width and the height of its lines.
    virtual void AdjustBounds();
    // 2 left, 3 right, any other centre.
    virtual void SetAlignmentStyle(std::int16_t kind);
    // The panorama's position follows a scroll the control made itself (no redraw).
    virtual void ScrollQuietly(std::int32_t h, std::int32_t v) { CPanorama::Scroll(h, v, false); }
    // The control font's descent, ascent, internal leading and widest character.
    virtual void GetFontInfo(FontMetricsRecord& info);

    QWidget* NativeChild() const override { return control(); }
    QLineEdit* LineEdit() const;
    QPlainTextEdit* PlainTextEdit() const;
    bool IsSingleLine() const { return m_singleLine; }

    // The dump shows a pane of several plain lines with its text; a one-line field (which may
    // hold a secret) with none.
    std::string DumpText() const override;
    std::int32_t DumpCommand() const override { return 0; }
    const std::string& GetClassName() const { return m_className; }

    static ClassId classId();

protected:
    // The widget's adaptor and the widget, null once the widget is gone.
    EditWidget* editWidget() const;
    QWidget* control() const;
    // The pane's font (the widget's font), and a new one applied with the bounds adjusted.
    const FontRecord& baseFont() const { return m_font; }
    void setBaseFont(const FontRecord& font);
    // The text as it is now.
    std::u16string currentText() const;
    // Replaces the units [start, end) by the text and puts the caret after it.
    void replaceRange(std::int32_t start, std::int32_t end, std::u16string_view text);
    // Units before position of the character that ends there (2 for a surrogate pair).
    std::int32_t unitsBefore(const std::u16string& text, std::int32_t position) const;
    // The pane's font on the control.
    void applyFont();
    // The event filter's part: the widget's input through the framework first.
    bool filterInput(QObject* watched, QEvent* event);

private:
    friend class EditInputFilter;

    std::unique_ptr<EditWidget> m_edit;
    Handle m_textHandle = nullptr;
    std::string m_className;
    FontRecord m_font;
    // Gives the widget the pane's interior, in window coordinates.
    void FitWidgetToInterior(QWidget& widget);

    std::uint32_t m_background = 0xFFFFFF;
    // Only the field that takes the typing shows its selection (PrepareColors).
    bool m_showsSelection = false;
    std::int32_t m_alignment = 41;
    std::int16_t m_alignmentStyle = 2;
    bool m_singleLine;
    bool m_adjustSmallFonts = true;
    bool m_passThrough = false;
};

} // namespace pelrano
