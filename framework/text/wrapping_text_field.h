#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <QFont>

#include "core/text/ustring.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

// Breaks text into lines that fit a width.
//
// The destination gets the source from `start` on, one "\n" per line end (a CR LF pair counts
// once) and one where a line runs out of room: after the last space or tab of the line when
// the units before it fit (the next line then begins with that space), else before the grapheme
// cluster that made the line too wide (graphemeBoundaries: a letter with its marks, a syllable of
// jamo, an emoji sequence or a flag stays whole). A line whose first cluster is wider than the
// width is cut between the characters of that cluster instead (never inside a surrogate pair or
// before a combining mark). A line fits when its units, measured as one run, come below the
// width; every line takes at least one unit, even a unit wider than the width. Tabs are
// measured as they are and written as spaces. With a height limit above 0, wrapping stops as
// soon as (lines + 1) x line height reaches it, and the rest is not written.
//
// Returns the index of the source where it stopped (its length at the end of the text); the
// height out (when given) is (lines + 1) x line height. Every line of the result is measured as
// it is written, the last one and those before a line end too, so none is wider than the width
// unless it is a single character, however the measure grows or shrinks as a run grows (shaping may
// make a longer run narrower). A line height of 0 gives a height of 0 and start + 1. A 0 unit
// ends the text. `reachedEnd` (when given) tells whether the end of the source took part in the
// result: a caller that holds only a piece of a longer text then wraps again with more of it, as
// the result may differ with the rest there.
//
// A line holds at most maxLineUnits(width) units: one that holds them without filling the
// width (a run of zero-width characters) ends there as if it had. The bound grows with the
// width, kMaxLineUnitsPerWidth units to each unit of width, so that a long unbroken run (an
// address) fills a wide line; it is never below kMaxLineUnits. Each line's run is measured
// O(log n) times, never once per unit, and its clusters are looked for over the line alone, so
// that the time taken grows with the length of the text alone.
//
// This form takes the line height and the measure of a run of units; wrapTextToWidth measures
// with the current drawing context's font.
inline constexpr std::int64_t kMaxLineUnits = 1000;
inline constexpr std::int64_t kMaxLineUnitsPerWidth = 4;

std::int64_t maxLineUnits(std::int32_t width);

std::int64_t wrapTextMeasured(UString& destination, const UString& source, std::int64_t start,
                              std::int32_t width, std::int32_t heightLimit, std::int32_t* heightOut,
                              std::int32_t lineHeight,
                              const std::function<std::int32_t(std::u16string_view)>& measure,
                              bool* reachedEnd = nullptr);

// What wrapTextToWidth measures with: the line height of the current drawing context's font
// (descent + ascent + internal leading, getFontMetrics) and the width of a run (its text extent
// divided by the drawing scale, so that text measured while printing compares with the pane's
// width). Taken on the main thread, it holds a font of its own: a worker may then measure with
// it while the main thread goes on drawing (one thread at a time). Without a context the line
// height and every width are 0.
class TextMeasure {
public:
    static TextMeasure ofCurrentContext();
    std::int32_t lineHeight() const { return m_lineHeight; }
    std::int32_t width(std::u16string_view units) const;

private:
    std::int32_t m_lineHeight = 0;
    bool m_measures = false;
    QFont m_font;
    double m_scale = 1;
};

// The same with the current context's font (TextMeasure::ofCurrentContext): line height = descent + ascent +
// internal leading (getFontMetrics), runs measured by their text extent divided by the drawing scale (so that
// text measured while printing compares with the pane's width). Without a context the line
// height is 0.
std::int64_t wrapTextToWidth(UString& destination, const UString& source, std::int64_t start,
                             std::int32_t width, std::int32_t heightLimit, std::int32_t* heightOut,
                             bool* reachedEnd = nullptr);

// A pane that shows a text broken into lines of its width, left-aligned, centred or
// right-aligned, in one font, size and style. It is not an edit field: the print templates and
// text printing lay text out and measure it with it. Its users set `alignment` and `style`
// directly. Main thread.
class WrappingTextField : public CPane {
public:
    static constexpr std::int16_t kAlignCentre = 1;
    static constexpr std::int16_t kAlignLeft = 2;
    static constexpr std::int16_t kAlignRight = 3;

    // A fixed-size pane in the enclosure (which is also its next handler): size 12, font 3,
    // left-aligned, plain.
    WrappingTextField(CView* enclosure, std::int32_t width, std::int32_t height, std::int32_t left,
                      std::int32_t top);
    ~WrappingTextField() override;

    // Font number of the face name (of the application's font list); an unknown name gives
    // font 3 and false.
    bool SetFontByName(const UString& name);

    // Stores the size, prepares the pane, selects size, font and style in the drawing context,
    // and wraps the source into the pane's text (wrapTextToWidth). Returns where it stopped.
    std::int64_t WrapText(const UString& source, std::int64_t start, std::int32_t width,
                          std::int32_t heightLimit, std::int32_t textSize, std::int32_t* heightOut,
                          bool* reachedEnd = nullptr);
    // The same up to the wrap: stores the size, prepares the pane, selects its font and gives the
    // measure a wrap of its text takes (whose result setText then stores).
    TextMeasure PrepareMeasure(std::int32_t textSize);

    // Draws the lines of the text that meet the area, one line height apart (scaled while
    // printing), each aligned in the pane's width; empty lines draw nothing. A page of a field
    // that runs over many pages costs its own lines only.
    void Draw(const Rect& area) override;

    // Keeps each line of the text on one page of a column of pages `pageHeight` high, the
    // field's top lying `top` below the first page's top and its lines `lineHeight` apart (the
    // wrap's): a line that would cross a page's bottom edge begins at the next page's top (a
    // line taller than a page begins at a page top and runs over it). Returns the height the
    // lines take, the space skipped at the pages' ends included. Linear in the pages the text
    // covers; a new text drops the layout (its lines then follow one another).
    //
    // While printing, a printed page that is one of those pages (it begins `pageMargin` above
    // one of them: its top margin) draws the lines laid on it and no other, none into its
    // margins; any other area draws every line that meets it.
    std::int32_t KeepLinesOnPages(std::int32_t lineHeight, std::int32_t top, std::int32_t pageHeight,
                                  std::int32_t pageMargin);

    const UString& text() const { return m_text; }
    void setText(const UString& text);
    std::int32_t textSize() const { return m_textSize; }
    std::int16_t fontNumber() const { return m_fontNumber; }

    std::int16_t alignment = kAlignLeft;
    std::int32_t style = 0;

private:
    void selectFont();

    // Where each line of the text begins, taken whenever the text is set.
    void indexLines();

    // The lines laid on one page from `firstLine` on, the first `top` units below the field's top.
    struct PageLines {
        std::int64_t firstLine;
        std::int64_t top;
    };
    // The pages of the layout (the page of each, counted from the first page's top).
    std::int64_t pageOf(const PageLines& lines) const;

    // Draw's steps. The pen is taken from the current context and the pane's place in it.
    struct LinePen;
    LinePen linePen();
    // Draws the lines from `first` to `last`, the first of them at `top`.
    void drawLines(const LinePen& pen, std::int64_t first, std::int64_t last, std::int32_t top) const;
    // The line after the last of a page of the layout, and where its first line is drawn.
    std::int64_t pageEnd(std::vector<PageLines>::const_iterator page) const;
    std::int32_t pageY(const LinePen& pen, const PageLines& page) const;
    // When the area is one of the pages the lines were laid on, draws its own lines alone (true).
    bool drawLaidPage(const LinePen& pen, const Rect& area) const;
    // Pages cut otherwise (the page grid changed since the layout): every line that meets the
    // area, one step after another from its page's top, and one more each side for the steps'
    // rounding.
    void drawPagesCutOtherwise(const LinePen& pen, const Rect& area) const;
    // Without a layout: while printing (`scaled`), the lines that meet the page's area (in frame
    // units, as the frame): line k lies k steps below the frame's top; a line more on each side
    // covers the steps' rounding. A field made while its job runs is not in print mode: it draws
    // its page whole.
    void drawLinesMeeting(const LinePen& pen, const Rect& area, bool scaled) const;

    UString m_text;
    std::vector<std::size_t> m_lineStarts;
    // KeepLinesOnPages's layout, one entry per page the text covers; empty without one.
    std::vector<PageLines> m_pages;
    std::int32_t m_pageTop = 0;
    std::int32_t m_pageHeight = 0;
    std::int32_t m_pageMargin = 0;
    std::int32_t m_textSize = 12;
    std::int16_t m_fontNumber = 3;
};

} // namespace pelrano
