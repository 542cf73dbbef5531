#include "printing/contacts/contact_field_pane.h"

#include <memory>
#include <string>
#include <utility>

#include "framework/drawing/drawing_text.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_title_pane.h"
#include "printing/contacts/contact_info.h"
#include "printing/contacts/contact_label.h"
#include "printing/contacts/contact_panes.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr std::int32_t kLabelLeft = 2;
constexpr std::int32_t kLabelWidth = 100;
constexpr std::int32_t kLabelHeight = 50;
constexpr std::int32_t kFieldValueGap = 5;
constexpr std::int32_t kRowsInset = 3;

} // namespace

ContactFieldPane::ContactFieldPane(CView* enclosure, const Preferences& preferences)
    : CPane(enclosure, enclosure, 0, 0, 0, 0, SizingMode::fixed, SizingMode::fixed),
      m_preferences(preferences)
{
}

ContactFieldPane::~ContactFieldPane() = default;

std::int32_t ContactFieldPane::layoutFields(const List<ContactField>& fields, std::int32_t top)
{
    Rect frame;
    GetFrame(frame);
    Place(GetFramePosition().h + 7, top + 6, false);
    Rect enclosure;
    GetEnclosure()->GetFrame(enclosure);
    ChangeSize({0, 0, enclosure.width() - 14 - frame.width(), 0}, false);
    std::int32_t width = 0;
    std::int32_t height = 0;
    GetSize(width, height);

    const bool skipNotes = m_preferences.testFlag(PreferencesFlag::contactPrintNote) != 0;
    const std::int16_t textSize = m_preferences.contactFontSize;
    std::int32_t y = kRowsInset;
    for (std::int32_t i = 0; i < fields.count(); ++i) {
        const ContactField& field = *fields.get(i);
        if ((skipNotes && field.label == "note") || field.value.isEmpty())
            continue;
        auto* label = new CTextPane(this, this, kLabelWidth, kLabelHeight, kLabelLeft, y, SizingMode::fixed,
                                    SizingMode::fixed);
        const std::int32_t x = kLabelLeft + kLabelWidth + kFieldValueGap;
        auto* value = new CTextPane(this, this, width - x, 30, x, y, SizingMode::fixed, SizingMode::fixed);
        label->SetColorValue(makeRGB(kContactCaptionRGB[0], kContactCaptionRGB[1], kContactCaptionRGB[2]));
        label->SetFontSize(textSize);
        label->SetFont(3);
        label->SetStyle(1);
        label->SetAlignment(kAlignRight);
        value->SetFontSize(textSize);
        value->SetFont(3);
        UString caption;
        translateContactFieldLabel(caption, field.label);
        label->SetText(replacedLineFeeds(caption, "\r\n"));
        UString valueText = replacedLineFeeds(field.value, "\r\n");
        value->Prepare();
        if (m_visible)
            valueText = m_visible(valueText, width - x, TextMeasure::ofCurrentContext());
        value->SetText(valueText);
        value->Prepare();
        std::int32_t measuredWidth = 0;
        std::int32_t rowHeight = 0;
        measureTextBlock(valueText.toMultiByteSafe(1252), measuredWidth, rowHeight);
        setPaneHeight(*value, rowHeight);
        y += rowHeight;
    }
    y += kRowsInset;
    setPaneHeight(*this, y);

    auto border = std::make_unique<CPaneBorder>(0x20);
    border->SetMargin(Rect{-5, -5, 5, 5});
    border->SetPenSize(1, 1);
    border->SetRounding(16, 16);
    border->SetColorRGB(192, 192, 192);
    SetBorder(std::move(border));
    return y + 12;
}

} // namespace pelrano
