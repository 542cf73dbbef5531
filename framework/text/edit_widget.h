#pragma once

#include <cstdint>
#include <memory>

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace pelrano {

// The Qt edit widget under a text pane, reached through the few operations the pane needs, so
// that one pane works over a single-line field, a plain multi-line editor and a styled-text
// editor alike. Positions and lengths are UTF-16 units; ranges end exclusive. The adaptor owns
// its widget (a child of the parent given to make) and deletes it when it goes; when the
// parent deletes the widget first, widget() becomes null and no other operation may be called.
// Main thread.
class EditWidget {
public:
    enum class Kind {
        singleLine, // QLineEdit
        plain,      // QPlainTextEdit
        styled,     // QTextEdit, taking plain text only (styles are set by the pane)
    };

    // A new widget of the kind with the framework's settings: no frame, no own undo, context
    // menu or drops, keyboard focus by click. A multi-line widget wraps at its width when asked
    // and shows only the scroll bars asked for; a single line field holds at most maxLength units.
    static std::unique_ptr<EditWidget> make(Kind kind, QWidget* parent, bool wrap, bool hScroll, bool vScroll,
                                            int maxLength);

    EditWidget() = default;
    EditWidget(const EditWidget&) = delete;
    EditWidget& operator=(const EditWidget&) = delete;
    virtual ~EditWidget() = default;

    virtual Kind kind() const = 0;
    // The widget, null once its parent deleted it.
    virtual QWidget* widget() const = 0;
    // The widget that receives the mouse (the viewport of a scrolling editor); input filters go
    // on it as well as on widget().
    virtual QWidget* mouseSurface() const = 0;

    virtual QString text() const = 0;
    virtual std::int32_t length() const = 0;
    // Replaces the whole text; a styled editor drops every style with it.
    virtual void setText(const QString& text) = 0;
    // Replaces [start, end) (already within the text) and puts the caret after the new units.
    // A styled editor gives the new units the style the caret would type with.
    virtual void replace(std::int32_t start, std::int32_t end, const QString& units) = 0;
    // The caret at start with the selection reaching end (both within the text).
    virtual void setSelection(std::int32_t start, std::int32_t end) = 0;
    virtual void selection(std::int32_t& start, std::int32_t& end) const = 0;
    // Visual lines (a wrapped line counts as several); a single line field has one.
    virtual std::int32_t lineCount() const = 0;
    // The height in pixels the widget needs to show every line whole without scrolling: the
    // lines with their leading, and the margins the widget keeps around its text.
    virtual std::int32_t contentHeight() const = 0;
    // The 0-based visual line of a character index within the text.
    virtual std::int32_t lineOfChar(std::int32_t index) const = 0;
    // The character index nearest to a point in the widget's coordinates, and back.
    virtual std::int32_t charAt(QPoint point) const = 0;
    virtual QPoint charPosition(std::int32_t index) const = 0;
    // Horizontal alignment of every line; text and fonts stay.
    virtual void setAlignment(Qt::Alignment alignment) = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    // Scrolls the widget to show its caret (a single line field does that itself).
    virtual void ensureCaretVisible() = 0;
};

} // namespace pelrano
