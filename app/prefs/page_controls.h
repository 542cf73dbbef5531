#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class C3DButton;
class C3DCheckBox;
class C3DCheckRadioButton;
class CAbstractText;
class CBureaucrat;
class CDialogText;
class CDecimalText;
class CIntegerText;
class CPane;
class CPanorama;
class CTextPane;
class CView;

// The settings pages' shared placement and control makers. Every control is fixed in place
// (sizing 4 and 4) in its page's coordinates; a label, check box, radio button or button is
// made with the dialog as its next handler, a number field with the window's content pane.
// Main thread.
namespace prefs {

// The left column (also the row width's distance from the page's right edge), the gap
// between rows, the heights of each kind of control, the label and note text sizes and the
// alignments of CTitlePane.
inline constexpr std::int32_t kLeftColumn = 18;
inline constexpr std::int32_t kRowGap = 7;
// The left of the margin group's TOP label and fields.
inline constexpr std::int32_t kMarginColumn = 185;
inline constexpr std::int32_t kLabelHeight = 18;
inline constexpr std::int32_t kFieldHeight = 18;
inline constexpr std::int32_t kCheckBoxHeight = 22;
inline constexpr std::int32_t kRadioHeight = 20;
inline constexpr std::int32_t kButtonHeight = 28;
inline constexpr std::int32_t kPopupHeight = 22;
inline constexpr std::int16_t kLabelTextSize = 14;
inline constexpr std::int16_t kNoteTextSize = 12;
inline constexpr std::int16_t kAlignCentre = 1;
inline constexpr std::int16_t kAlignRight = 3;

// The stored place of a control in its enclosure: left + width, top + height, left, top, width.
std::int32_t rightOf(const CPane& pane);
std::int32_t bottomOf(const CPane& pane);
std::int32_t leftOf(const CPane& pane);
std::int32_t topOf(const CPane& pane);
std::int32_t widthOf(const CPane& pane);
// The width of a row that starts in the left column and ends at the page's right edge.
std::int32_t rowWidth(const CPane& page);

// A label: text size 14, grey 100/100/100, the translation of `key` (makePlainLabel: the text
// as given), left-aligned unless told otherwise.
CTextPane* makeLabel(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left, std::int32_t top,
                     std::int32_t width, std::int16_t alignment = 0);
CTextPane* makePlainLabel(CView& page, CBureaucrat& dialog, const UString& text, std::int32_t left,
                          std::int32_t top, std::int32_t width, std::int16_t alignment = 0);
// A check box titled with the translation of `key`, sending `command` when not 0.
C3DCheckBox* makeCheckBox(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left,
                          std::int32_t top, std::int32_t width, std::int32_t command = 0);
C3DCheckRadioButton* makeRadio(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left,
                               std::int32_t top, std::int32_t width);
C3DButton* makePushButton(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left,
                          std::int32_t top, std::int32_t width, std::int32_t command);
// A required integer field of the whole 32-bit range, empty value 0, then the range given.
CIntegerText* makeIntegerField(CView& page, CPanorama& content, std::int32_t left, std::int32_t top,
                               std::int32_t width, std::int32_t minimum, std::int32_t maximum);
// A decimal field with no decimals and its default range.
CDecimalText* makeDecimalField(CView& page, CPanorama& content, std::int32_t left, std::int32_t top,
                               std::int32_t width);

// A box that exists and is ticked; ticking a box that exists (a null one is left alone).
bool ticked(const C3DCheckBox* box);
void tick(C3DCheckBox* box, bool on);
// A field's text set (a null field is left alone), and read (empty for a null one).
void setFieldText(CAbstractText* field, const UString& text);
void setFieldNumber(CAbstractText* field, std::int32_t value);
UString fieldText(CDialogText* field);
// The number a whole-number field holds; false when it holds none.
bool fieldNumber(CIntegerText& field, std::int32_t& value);

// The four fields and the unit text of a margins cross under its heading: the "TOP" caption
// 10 below the heading's top at 185, its field 5 under it, the left and right fields 15 under
// that, 95 to the left and 15 beyond it, the bottom field 15 lower again, each side caption 5
// from its field and the unit text centred between the side fields.
struct MarginCross {
    CDecimalText* top = nullptr;
    CDecimalText* left = nullptr;
    CDecimalText* right = nullptr;
    CDecimalText* bottom = nullptr;
    CTextPane* unit = nullptr;
    CTextPane* bottomLabel = nullptr;
};
MarginCross makeMarginCross(CView& page, CBureaucrat& dialog, CPanorama& content, const CPane& heading);

} // namespace prefs

} // namespace pelrano
