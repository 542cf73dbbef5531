#include "framework/text/edit_widget.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include "core/errors/c_exception.h"

namespace pelrano {

namespace {

void applyFrameworkInput(QWidget& widget)
{
    widget.setContextMenuPolicy(Qt::NoContextMenu);
    widget.setAcceptDrops(false);
    widget.setFocusPolicy(Qt::ClickFocus);
    widget.setAttribute(Qt::WA_InputMethodEnabled, true);
}

class LineEditWidget final : public EditWidget {
public:
    LineEditWidget(QWidget* parent, int maxLength) : m_line(new QLineEdit(parent))
    {
        m_line->setFrame(false);
        m_line->setMaxLength(maxLength);
        m_line->setDragEnabled(false);
        applyFrameworkInput(*m_line);
    }
    ~LineEditWidget() override { delete m_line.data(); }

    Kind kind() const override { return Kind::singleLine; }
    QWidget* widget() const override { return m_line.data(); }
    QWidget* mouseSurface() const override { return m_line.data(); }

    QString text() const override { return m_line->text(); }
    std::int32_t length() const override { return static_cast<std::int32_t>(m_line->text().size()); }
    void setText(const QString& text) override { m_line->setText(text); }
    void replace(std::int32_t start, std::int32_t end, const QString& units) override
    {
        QString all = m_line->text();
        all.replace(start, end - start, units);
        m_line->setText(all);
        m_line->setCursorPosition(start + static_cast<std::int32_t>(units.size()));
    }
    void setSelection(std::int32_t start, std::int32_t end) override
    {
        if (start == end)
            m_line->setCursorPosition(start);
        else
            m_line->setSelection(start, end - start);
    }
    void selection(std::int32_t& start, std::int32_t& end) const override
    {
        if (m_line->hasSelectedText()) {
            start = static_cast<std::int32_t>(m_line->selectionStart());
            end = static_cast<std::int32_t>(m_line->selectionEnd());
        } else {
            start = end = static_cast<std::int32_t>(m_line->cursorPosition());
        }
    }
    std::int32_t lineCount() const override { return 1; }
    std::int32_t contentHeight() const override { return m_line->sizeHint().height(); }
    std::int32_t lineOfChar(std::int32_t) const override { return 0; }
    std::int32_t charAt(QPoint point) const override
    {
        return static_cast<std::int32_t>(m_line->cursorPositionAt(point));
    }
    QPoint charPosition(std::int32_t index) const override
    {
        const QFontMetrics metrics(m_line->font());
        return {m_line->textMargins().left() + metrics.horizontalAdvance(m_line->text().left(index)), 0};
    }
    void setAlignment(Qt::Alignment alignment) override
    {
        m_line->setAlignment(alignment | Qt::AlignVCenter);
    }
    void setReadOnly(bool readOnly) override { m_line->setReadOnly(readOnly); }
    void ensureCaretVisible() override {}

private:
    QPointer<QLineEdit> m_line;
};

// The document margin an editor keeps on every side (Qt's own).
constexpr qreal kDocumentMargin = 4;

// An editor whose viewport its line keeper may move in from the sides (Qt leaves the viewport's
// margins to subclasses).
template <typename Base> class FieldEditor final : public Base {
public:
    using Base::Base;
    void setSideMargins(int side) { Base::setViewportMargins(side, 0, side, 0); }
};

// Keeps the line of a field one line high whole: the fonts that draw its text (a fallback font
// for characters its own font lacks, whose ascent and descent are often larger, as the CJK
// fonts' are) may make the line taller than the room its frame leaves under the document
// margin, and the editor would cut the line's foot. The margin then shrinks (to nothing at
// worst) as far as the line needs; a field with room for two lines keeps the margin. The document
// margin is one for all sides: what it gives up is put back at the sides as the viewport's margins,
// so the text starts as far from the field's left border as in any other field.
class WholeLineKeeper final : public QObject {
public:
    using SideMargins = std::function<void(int)>;

    WholeLineKeeper(QAbstractScrollArea& editor, QTextDocument& document, SideMargins sideMargins)
        : QObject(&editor), m_editor(editor), m_document(document), m_sideMargins(std::move(sideMargins))
    {
        editor.installEventFilter(this);
        connect(&document, &QTextDocument::contentsChanged, this, [this] { keep(); });
    }

    void keep()
    {
        const qreal room = m_editor.viewport()->height();
        qreal margin = kDocumentMargin;
        // Only a field one line high: a taller pane (a message, a log) keeps its margin, and its
        // text is never laid out here.
        if (room > 0 && room < 2 * QFontMetricsF(m_editor.font()).height() + kDocumentMargin)
            margin = std::clamp(std::floor(room - firstLineHeight()), qreal(0), kDocumentMargin);
        if (m_document.documentMargin() != margin) {
            m_document.setDocumentMargin(margin);
            m_sideMargins(static_cast<int>(kDocumentMargin - margin));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_editor && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            keep();
        return false;
    }

private:
    // The height of the field's first line (the one it shows) in the fonts that draw it.
    qreal firstLineHeight() const
    {
        // The editor's font: on a font change the document takes it only after this filter.
        const QFont font = m_editor.font();
        qreal height = QFontMetricsF(font).height();
        const QString text = m_document.begin().text();
        if (text.isEmpty())
            return height;
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(std::max(m_editor.viewport()->width(), 1));
            height = std::max(height, line.height());
        }
        layout.endLayout();
        return height;
    }

    QAbstractScrollArea& m_editor;
    QTextDocument& m_document;
    SideMargins m_sideMargins;
};

// A multi-line editor over a text document: QPlainTextEdit or QTextEdit.
template <typename Editor> class DocumentEditWidget final : public EditWidget {
public:
    DocumentEditWidget(QWidget* parent, bool wrap, bool hScroll, bool vScroll)
    {
        auto* fieldEditor = new FieldEditor<Editor>(parent);
        m_editor = fieldEditor;
        Editor& editor = *m_editor;
        editor.setUndoRedoEnabled(false);
        editor.setFrameShape(QFrame::NoFrame);
        editor.setTabChangesFocus(false);
        editor.setLineWrapMode(wrap ? Editor::WidgetWidth : Editor::NoWrap);
        editor.setHorizontalScrollBarPolicy(hScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        editor.setVerticalScrollBarPolicy(vScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        editor.viewport()->setContextMenuPolicy(Qt::NoContextMenu);
        editor.viewport()->setAcceptDrops(false);
        if constexpr (std::is_same_v<Editor, QTextEdit>)
            editor.setAcceptRichText(false);
        applyFrameworkInput(editor);
        new WholeLineKeeper(editor, *editor.document(),
                            [fieldEditor](int side) { fieldEditor->setSideMargins(side); });
    }
    ~DocumentEditWidget() override { delete m_editor.data(); }

    Kind kind() const override { return std::is_same_v<Editor, QTextEdit> ? Kind::styled : Kind::plain; }
    QWidget* widget() const override { return m_editor.data(); }
    QWidget* mouseSurface() const override { return m_editor->viewport(); }

    QString text() const override { return m_editor->toPlainText(); }
    std::int32_t length() const override
    {
        return static_cast<std::int32_t>(m_editor->document()->characterCount() - 1);
    }
    void setText(const QString& text) override
    {
        m_editor->setPlainText(text);
        if constexpr (std::is_same_v<Editor, QTextEdit>) {
            // The editor would give the new text the format its cursor had: start plain.
            QTextCursor all(m_editor->document());
            all.select(QTextCursor::Document);
            all.setCharFormat(QTextCharFormat());
            m_editor->setCurrentCharFormat(QTextCharFormat());
        }
    }
    void replace(std::int32_t start, std::int32_t end, const QString& units) override
    {
        // The widget's own cursor carries the style chosen for what is typed next.
        QTextCursor cursor = m_editor->textCursor();
        if (cursor.selectionStart() != start || cursor.selectionEnd() != end)
            cursor = rangeCursor(start, end);
        cursor.insertText(units);
        m_editor->setTextCursor(cursor);
    }
    void setSelection(std::int32_t start, std::int32_t end) override
    {
        m_editor->setTextCursor(rangeCursor(start, end));
    }
    void selection(std::int32_t& start, std::int32_t& end) const override
    {
        const QTextCursor cursor = m_editor->textCursor();
        start = static_cast<std::int32_t>(cursor.selectionStart());
        end = static_cast<std::int32_t>(cursor.selectionEnd());
    }
    std::int32_t lineCount() const override
    {
        finishLayout();
        // The plain editor's layout keeps each block's line count in the document's block tree, so
        // the sum is read in one step; walking the blocks made every append cost the whole text.
        if constexpr (std::is_same_v<Editor, QPlainTextEdit>)
            return std::max(m_editor->document()->lineCount(), 1);
        std::int32_t lines = 0;
        for (QTextBlock block = m_editor->document()->begin(); block.isValid(); block = block.next())
            lines += linesOf(block);
        return std::max(lines, 1);
    }
    std::int32_t contentHeight() const override
    {
        QTextDocument& document = *m_editor->document();
        const qreal margin = document.documentMargin();
        const qreal width = m_editor->contentsRect().width();
        const bool wraps = m_editor->lineWrapMode() == Editor::WidgetWidth && width > 0;
        qreal height = 2 * margin;
        if constexpr (std::is_same_v<Editor, QPlainTextEdit>) {
            // The plain editor lays its lines out to its width only once it is shown: the lines
            // are laid out here as it will, each block at the width between the margins, every
            // line with its leading.
            QTextOption option = document.defaultTextOption();
            option.setWrapMode(wraps ? m_editor->wordWrapMode() : QTextOption::NoWrap);
            const qreal available = wraps ? width - 2 * margin : std::numeric_limits<int>::max();
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                QTextLayout layout(block.text(), document.defaultFont());
                layout.setTextOption(option);
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLeadingIncluded(true);
                    line.setLineWidth(available);
                    height += line.height();
                }
                layout.endLayout();
            }
        } else {
            if (wraps && document.textWidth() != width)
                document.setTextWidth(width);
            finishLayout();
            height = document.documentLayout()->documentSize().height();
        }
        const QMargins margins = m_editor->contentsMargins();
        return static_cast<std::int32_t>(std::ceil(height)) + margins.top() + margins.bottom();
    }
    std::int32_t lineOfChar(std::int32_t index) const override
    {
        finishLayout();
        const QTextBlock target = m_editor->document()->findBlock(index);
        std::int32_t line = 0;
        if constexpr (std::is_same_v<Editor, QPlainTextEdit>) {
            line = target.firstLineNumber();
        } else {
            for (QTextBlock block = m_editor->document()->begin(); block.isValid() && block != target;
                 block = block.next())
                line += linesOf(block);
        }
        if (const QTextLayout* layout = target.layout(); layout != nullptr && layout->lineCount() > 0) {
            const QTextLine inBlock = layout->lineForTextPosition(index - target.position());
            if (inBlock.isValid())
                line += inBlock.lineNumber();
        }
        return line;
    }
    std::int32_t charAt(QPoint point) const override
    {
        return static_cast<std::int32_t>(m_editor->cursorForPosition(point).position());
    }
    QPoint charPosition(std::int32_t index) const override
    {
        QTextCursor cursor(m_editor->document());
        cursor.setPosition(index);
        return m_editor->cursorRect(cursor).topLeft();
    }
    void setAlignment(Qt::Alignment alignment) override
    {
        QTextOption option = m_editor->document()->defaultTextOption();
        option.setAlignment(alignment);
        m_editor->document()->setDefaultTextOption(option);
    }
    void setReadOnly(bool readOnly) override { m_editor->setReadOnly(readOnly); }
    void ensureCaretVisible() override { m_editor->ensureCursorVisible(); }

private:
    QTextCursor rangeCursor(std::int32_t start, std::int32_t end) const
    {
        QTextCursor cursor(m_editor->document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        return cursor;
    }
    // The styled editor lays out long documents in slices from a timer: line counts need all of it.
    void finishLayout() const
    {
        if constexpr (std::is_same_v<Editor, QTextEdit>)
            (void)m_editor->document()->documentLayout()->documentSize();
    }
    static std::int32_t linesOf(const QTextBlock& block)
    {
        const QTextLayout* layout = block.layout();
        return layout != nullptr && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }

    QPointer<Editor> m_editor;
};

} // namespace

std::unique_ptr<EditWidget> EditWidget::make(Kind kind, QWidget* parent, bool wrap, bool hScroll,
                                             bool vScroll, int maxLength)
{
    std::unique_ptr<EditWidget> made;
    switch (kind) {
    case Kind::singleLine:
        made = std::make_unique<LineEditWidget>(parent, maxLength);
        break;
    case Kind::plain:
        made = std::make_unique<DocumentEditWidget<QPlainTextEdit>>(parent, wrap, hScroll, vScroll);
        break;
    case Kind::styled:
        made = std::make_unique<DocumentEditWidget<QTextEdit>>(parent, wrap, hScroll, vScroll);
        break;
    }
    failIfNull(made ? made->widget() : nullptr);
    return made;
}

} // namespace pelrano
