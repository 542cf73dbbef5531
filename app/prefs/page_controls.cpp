#include "app/prefs/page_controls.h"

#include <limits>

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/drawing/drawing_state.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"

namespace pelrano::prefs {

namespace {

constexpr ColourValue kLabelGrey = makeRGB(100, 100, 100);
constexpr std::int32_t kMarginUnitLeft = 187;
constexpr std::int32_t kMarginFieldWidth = 80;
constexpr std::int32_t kMarginUnitWidth = 73;

} // namespace

bool ticked(const C3DCheckBox* box)
{
    return box != nullptr && box->IsChecked();
}

void tick(C3DCheckBox* box, bool on)
{
    if (box != nullptr)
        box->SetChecked(on);
}

void setFieldText(CAbstractText* field, const UString& text)
{
    if (field != nullptr)
        field->SetTextString(text);
}

void setFieldNumber(CAbstractText* field, std::int32_t value)
{
    setFieldText(field, UString(value));
}

UString fieldText(CDialogText* field)
{
    UString text;
    if (field != nullptr)
        field->GetTextString(text);
    return text;
}

bool fieldNumber(CIntegerText& field, std::int32_t& value)
{
    bool ok = false;
    field.ParseValue(value, ok);
    UString text;
    field.GetTextString(text);
    return ok && text.length() != 0;
}

std::int32_t leftOf(const CPane& pane)
{
    return pane.GetFramePosition().h;
}

std::int32_t topOf(const CPane& pane)
{
    return pane.GetFramePosition().v;
}

std::int32_t widthOf(const CPane& pane)
{
    Rect frame;
    pane.GetFrame(frame);
    return frame.width();
}

std::int32_t rightOf(const CPane& pane)
{
    return leftOf(pane) + widthOf(pane);
}

std::int32_t bottomOf(const CPane& pane)
{
    Rect frame;
    pane.GetFrame(frame);
    return topOf(pane) + frame.height();
}

std::int32_t rowWidth(const CPane& page)
{
    return widthOf(page) - kLeftColumn;
}

CTextPane* makePlainLabel(CView& page, CBureaucrat& dialog, const UString& text, std::int32_t left,
                          std::int32_t top, std::int32_t width, std::int16_t alignment)
{
    auto* label =
        new CTextPane(&page, &dialog, width, kLabelHeight, left, top, SizingMode::fixed, SizingMode::fixed);
    label->SetFontSize(kLabelTextSize);
    label->SetText(text);
    label->SetColorValue(kLabelGrey);
    if (alignment != 0)
        label->SetAlignment(alignment);
    return label;
}

CTextPane* makeLabel(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left, std::int32_t top,
                     std::int32_t width, std::int16_t alignment)
{
    return makePlainLabel(page, dialog, AppLanguage::lookup(key), left, top, width, alignment);
}

C3DCheckBox* makeCheckBox(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left,
                          std::int32_t top, std::int32_t width, std::int32_t command)
{
    auto* box = new C3DCheckBox(&page, &dialog, left, top, width, kCheckBoxHeight);
    box->SetTitle(AppLanguage::lookup(key));
    box->SetCommand(command);
    return box;
}

C3DCheckRadioButton* makeRadio(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left,
                               std::int32_t top, std::int32_t width)
{
    auto* radio = new C3DCheckRadioButton(&page, &dialog, left, top, width, kRadioHeight);
    radio->SetTitle(AppLanguage::lookup(key));
    return radio;
}

C3DButton* makePushButton(CView& page, CBureaucrat& dialog, const char* key, std::int32_t left,
                          std::int32_t top, std::int32_t width, std::int32_t command)
{
    auto* button = new C3DButton(&page, &dialog, left, top, width, kButtonHeight);
    button->SetCommand(command);
    button->SetTitle(AppLanguage::lookup(key));
    return button;
}

CIntegerText* makeIntegerField(CView& page, CPanorama& content, std::int32_t left, std::int32_t top,
                               std::int32_t width, std::int32_t minimum, std::int32_t maximum)
{
    auto* field =
        new CIntegerText(&page, &content, width, kFieldHeight, left, top, SizingMode::fixed,
                         SizingMode::fixed, 0, false, false, true, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max(), 0, false);
    field->SetRange(minimum, maximum);
    return field;
}

CDecimalText* makeDecimalField(CView& page, CPanorama& content, std::int32_t left, std::int32_t top,
                               std::int32_t width)
{
    return new CDecimalText(&page, &content, width, kFieldHeight, left, top, SizingMode::fixed,
                            SizingMode::fixed, 0);
}

MarginCross makeMarginCross(CView& page, CBureaucrat& dialog, CPanorama& content, const CPane& heading)
{
    MarginCross cross;
    const CTextPane* topLabel =
        makeLabel(page, dialog, "TOP", kMarginColumn, topOf(heading) + 10, kMarginFieldWidth, kAlignCentre);
    cross.top =
        makeDecimalField(page, content, leftOf(*topLabel), bottomOf(*topLabel) + 5, kMarginFieldWidth);
    cross.left = makeDecimalField(page, content, leftOf(*cross.top) - 95, bottomOf(*cross.top) + 15,
                                  kMarginFieldWidth);
    const CTextPane* leftLabel = makeLabel(page, dialog, "LEFT", leftOf(*cross.left) - 85, topOf(*cross.left),
                                           kMarginFieldWidth, kAlignRight);
    cross.unit = makePlainLabel(page, dialog, UString("u2"), kMarginUnitLeft, topOf(*leftLabel),
                                kMarginUnitWidth, kAlignCentre);
    cross.right =
        makeDecimalField(page, content, rightOf(*cross.top) + 15, topOf(*cross.left), kMarginFieldWidth);
    makeLabel(page, dialog, "RIGHT", rightOf(*cross.right) + 5, topOf(*leftLabel), kMarginFieldWidth);
    cross.bottom =
        makeDecimalField(page, content, leftOf(*cross.top), bottomOf(*cross.left) + 15, kMarginFieldWidth);
    cross.bottomLabel = makeLabel(page, dialog, "BOTTOM", leftOf(*cross.bottom), bottomOf(*cross.bottom) + 5,
                                  kMarginFieldWidth, kAlignCentre);
    return cross;
}

} // namespace pelrano::prefs
