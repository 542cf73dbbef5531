#pragma once

#include <cstdint>

#include "core/parsers/xml_object.h"
#include "core/text/ustring.h"

namespace pelrano {

// The parts of a contact print template file: a user's text file of elements read by the
// object parser (XMLObjectParser). Element names compare exactly; value words ("mm",
// "landscape", "bold", "right") ignore case. An element's text arrives when its end tag is read;
// elements an object does not know are ignored, or transparent when they hold elements. Values
// never fail: what cannot be read counts as 0, plain style or left alignment. Lengths are held
// in millimetres. Main thread; one parse at a time per template.

// The unit of lengths written without one, for one template file: inches until a
// "measurement" element says "mm". Shared by the objects of one template.
struct TemplateUnits {
    bool metric = false;
};

// A length in millimetres: the text's number in millimetres when it ends with "mm", in inches
// when it ends with "in" (both ignoring case), else in the unit in force; a text without a
// number gives 0 (a trailing blank means no unit).
double parseMeasurement(const UString& text, bool metric);
// Comma-separated words "bold" (4), "italic" (2) and "underline" (16), each compared whole
// ignoring case; 1 (plain) when none is recognised.
std::uint8_t parseFontStyle(const UString& text);
// 3 for "right", 2 for "center" or "centre", 1 (left) for anything else; ignoring case.
std::uint8_t parseTextAlign(const UString& text);

// What every placed element carries: position, size and text style. A style value of 0 (an
// empty family) means "not set here": the layout takes it from an enclosing element.
class TemplateItem : public XMLObject {
public:
    explicit TemplateItem(const TemplateUnits& units) : m_units(&units) {}

    // "width", "height" (lengths), "font-size", "font-style", "text-align", "font-family".
    void setElementText(const UString& name, const UString& text) override;

    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::int16_t fontSize = 12;
    std::uint8_t fontStyle = 0;
    std::uint8_t textAlign = 0;
    UString fontFamily;

protected:
    double length(const UString& text) const { return parseMeasurement(text, m_units->metric); }
    const TemplateUnits& units() const { return *m_units; }

private:
    const TemplateUnits* m_units;
};

// The settings a template's paper starts from: the program's default orientation and margins
// (millimetres, left, top, right, bottom).
struct PageDefaults {
    bool portrait = true;
    double marginsMM[4] = {25.4, 25.4, 25.4, 25.4};
};

// The paper: its size across and down a portrait page (the base's width and height; 0 = the
// printer's paper), orientation and margins.
class PageSettings : public TemplateItem {
public:
    PageSettings(const TemplateUnits& units, const PageDefaults& defaults);

    // The four margins and "orientation" ("landscape" in any case, else portrait), then the
    // base's names.
    void setElementText(const UString& name, const UString& text) override;

    // Sets usePrinterPaper when the width or the height is 0 or less.
    void updateUsePrinterPaper() { usePrinterPaper = width <= 0 || height <= 0; }
    bool isPortrait() const { return portrait; }
    double printableWidth() const { return width - marginLeft - marginRight; }
    double printableHeight() const { return height - marginTop - marginBottom; }
    // The paper across and down the printed page: width and height exchanged in landscape.
    double paperWidth() const { return portrait ? width : height; }
    double paperHeight() const { return portrait ? height : width; }
    // The printable area as printed (paperWidth and paperHeight less the margins).
    double printedWidth() const { return paperWidth() - marginLeft - marginRight; }
    double printedHeight() const { return paperHeight() - marginTop - marginBottom; }
    // The area the layout fills: as printed when the template gives its paper; the width and
    // height as they stand (the printer's page) when it takes the printer's.
    double layoutWidth() const { return usePrinterPaper ? printableWidth() : printedWidth(); }
    double layoutHeight() const { return usePrinterPaper ? printableHeight() : printedHeight(); }

    bool portrait = true;
    double marginLeft = 0;
    double marginTop = 0;
    double marginRight = 0;
    double marginBottom = 0;
    bool usePrinterPaper = true;
};

// One text field of a contact's cell: its place relative to the cell, and what it shows.
class TextFieldItem : public TemplateItem {
public:
    using TemplateItem::TemplateItem;

    // "position" ("x,y"; without a comma y is 0), "appendWith", "key", "text", then the base's.
    void setElementText(const UString& name, const UString& text) override;

    // Joins several values of one key part: "," when empty, a line break for backslash-n.
    UString appendWith;
    UString key;
    // Shown when the key is empty.
    UString text;
};

} // namespace pelrano
