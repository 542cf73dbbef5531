#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QTextCharFormat>

#include "framework/drawing/font_record.h"
#include "framework/text/c_edit_text.h"
#include "framework/text/text_style_record.h"

class QTextEdit;

namespace pelrano {

// ApplyStyle mode bits: those of the character format routine (kRichFont, kRichStyle, kRichSize,
// kRichColour), and kStyleToggle: the record's style bits turn over relative to the selection
// (set where the selection lacks them throughout, cleared where it has them) instead of
// becoming its style exactly.
inline constexpr std::uint32_t kStyleToggle = 0x20;
// ApplyStyle scope: the selection (or, at a caret, what is typed next), or all of the text.
inline constexpr std::int32_t kStyleAllText = 0;
inline constexpr std::int32_t kStyleSelection = 1;

// The control kind of styled panes. The styled-text control is always there, so this is always
// kRichEditClassName.
const char* richEditClassName();

// The styles of a styled pane over a range: the pane's own font, the character format of each
// run of the range, the format the caret types with, and the selection.
struct StyledRangeState {
    struct Run {
        std::int32_t start = 0;
        std::int32_t length = 0;
        QTextCharFormat format;
    };
    FontRecord baseFont;
    std::vector<Run> runs;
    QTextCharFormat typing;
    std::int32_t selStart = 0;
    std::int32_t selEnd = 0;
};

// A text pane whose font, face and size can apply to a selected range: a CEditText over a
// QTextEdit that takes plain text only (typed, pasted and set text carries no markup) and gets
// its styles from the style commands. With nothing selected and the caret at 0 a font, face or
// size change also becomes the pane's own font. Style commands are undone run by run: Undo
// gives every character of the range the exact format it had. Line heights are not taken as
// fixed, and the aperture is not cut to whole lines. Main thread.
class CStyleText : public CEditText {
public:
    CStyleText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
               std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing, std::int16_t lineWidth,
               bool hScroll, bool vScroll, bool singleLine);
    ~CStyleText() override;

    CStyleText* IsA(ClassId id) override;

    void SetFontNumber(std::int16_t number) override;
    // 0 clears bold, italic and underline; other bits turn over relative to the selection. At a
    // caret at 0 the pane's own font takes the face that results (a pane font made bold by the
    // command then types bold, rather than turning the caret's bold back off).
    void SetFontStyle(std::int16_t styleBits) override;
    void SetFontSize(std::int16_t size) override;
    // Single spacing only: the whole-lines rule, the aperture and the bounds again.
    void SetSpacing(std::int32_t command) override;
    // The pane's font, overridden by each field (of those in mode) that the selection's
    // characters agree on: the style bits the whole selection has, and the font number when the
    // face is in the font list.
    void GetStyle(std::int32_t mode, TextStyleRecord& style) override;
    // A task that undoes and redoes character styles run by run (alignment and spacing as the
    // plain pane does).
    std::unique_ptr<CTask> MakeStyleTask(std::int32_t command) override;

    // Sets the fields of mode from the record on the scope's text; unless keepLayout, the
    // spacing and whole lines are applied again; a non-zero redraw refreshes the pane.
    virtual void ApplyStyle(std::uint32_t mode, const TextStyleRecord& record, std::int32_t scope,
                            bool keepLayout, std::int32_t redraw);

    // The styles of the selection's range now, and a saved state put back exactly.
    StyledRangeState SaveStyles();
    void RestoreStyles(const StyledRangeState& state);

    QTextEdit* TextEdit() const;

    static ClassId classId();
};

} // namespace pelrano
