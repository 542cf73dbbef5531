#pragma once

#include <cstdint>

#include "core/text/ustring.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

// Alignments of a title's lines.
inline constexpr std::int16_t kAlignCentre = 1;
inline constexpr std::int16_t kAlignLeft = 2;
inline constexpr std::int16_t kAlignRight = 3;

// A static text: the built-in message of its text id, drawn in a chosen font number, size
// (through the display scale unless told otherwise), style, colour and alignment, one line
// per carriage return, starting one font line below the frame's top. Left-aligned lines start
// one pixel in and move by the offsets; right-aligned lines end one pixel before the right
// edge and move back by them. In a dialog the text rectangle is filled with the dialog
// background first. Neither accepts clicks nor becomes the target. Main thread.
class CTitlePane : public CPane {
public:
    CTitlePane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
               std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
               std::int16_t textId = 0);

    CTitlePane* IsA(ClassId id) override;

    // Draws one line with its baseline at `baseline` between the left and right edges.
    virtual void DrawTextLine(const std::u16string& line, std::int32_t baseline, std::int32_t left,
                              std::int32_t right);
    // When it changes: stores it and refreshes.
    virtual void SetTextId(std::int16_t id);
    virtual void SetAlignment(std::int16_t alignment) { m_alignment = alignment; }
    virtual void SetMargins(std::int16_t horizontal, std::int16_t vertical);
    // Store the colour and redraw at once when shown.
    virtual void SetColor(const RGBColour& colour);
    virtual void SetColorValue(ColourValue colour);
    virtual void SetFontSize(std::int16_t size) { m_fontSize = size; }
    virtual void SetStyle(std::uint8_t style) { m_style = style; }
    virtual void SetFont(std::int16_t number) { m_fontNumber = number; }
    // The rectangle the lines are laid out in: the frame.
    virtual void GetTextRect(Rect& rect) const;
    // The built-in message of the text id; empty for 0.
    virtual void GetText(UString& text) const;
    // No extra room around the text: both 0.
    virtual void GetTextInset(std::int32_t& h, std::int32_t& v) const;
    void SetScaleFont(bool scale) { m_scaleFont = scale; }
    ColourValue GetColorValue() const { return m_colour; }
    std::int16_t GetAlignment() const { return m_alignment; }
    std::int16_t GetFontSize() const { return m_fontSize; }

    // The pane's preparation, then font number, style, size and text colour.
    void Prepare() override;
    void Draw(const Rect& area) override;
    void UpdateCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;

    static ClassId classId();

private:
    std::int16_t m_vOffset = 0;
    std::int16_t m_hOffset = 0;
    std::int16_t m_alignment = kAlignLeft;
    std::int16_t m_textId = 0;
    std::int16_t m_fontSize = 10;
    std::int16_t m_fontNumber = 2;
    std::uint8_t m_style = 0;
    ColourValue m_colour = 0;
    bool m_scaleFont = true;
};

// The static label of the program's windows: a title pane with its own text, shown instead of
// the built-in message when not empty. The view dump shows the text and, as a mark, its
// colour ("colour=#RRGGBB"). Main thread.
class CTextPane : public CTitlePane, public ViewDumpFacts {
public:
    CTextPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
              std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing);

    CTextPane* IsA(ClassId id) override;

    // When the text differs: stores it and redraws at once when shown.
    virtual void SetText(const UString& text);
    virtual void SetTextC(const char* text);
    // A length-prefixed text.
    virtual void SetTextP(const unsigned char* text);

    void GetText(UString& text) const override;

    std::string DumpText() const override;
    std::int32_t DumpCommand() const override { return 0; }
    std::string DumpMarks() const override;

    static ClassId classId();

private:
    UString m_text;
};

} // namespace pelrano
