/*
 * Stacks the contacts of a batch as caption and value rows down one content pane, which the print
 * pane then cuts into pages. parseContact empties that pane, measures the captions of all contacts
 * to fix one column width, and then has layoutContact append each contact below the last. The
 * pane's own height is the running position: a contact starts at the height the one before it
 * left. PreparePrinting runs the same layout again when the job's pages turn out to have another
 * height.
 */
#include "printing/contacts/preview_contact_list.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/text/app_hooks.h"
#include "framework/drawing/drawing_text.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_window.h"
#include "printing/contacts/c_line_pane.h"
#include "printing/contacts/contact_caption_pane.h"
#include "printing/contacts/contact_field_pane.h"
#include "printing/contacts/contact_info.h"
#include "printing/contacts/contact_label.h"
#include "printing/contacts/contact_panes.h"
#include "printing/contacts/contact_parser.h"
#include "printing/print_pane.h"
#include "printing/queue_document.h"
#include "printing/text/page_events.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr std::int32_t kSmallestLabelColumn = 50;
constexpr std::int32_t kGroupGap = 4;
constexpr std::int32_t kCaptionLeft = 2;
constexpr std::int32_t kListValueGap = 10;
constexpr std::int32_t kSeparatorInset = 80;

// The measuring pass and the rows both take their caption from here, so the column is measured on
// the very text that is drawn.
UString captionOf(const UString& label)
{
    UString caption;
    translateContactFieldLabel(caption, label);
    return replacedLineFeeds(caption, ", ");
}

} // namespace

// The minimum is applied last and so wins over the half: on a width of 500 a widest caption of 120
// gives 120, one of 400 gives 250 and one of 20 gives 50, while a width of 80 gives 50 although
// its half is 40.
std::int32_t contactLabelColumnWidth(std::int32_t widestCaption, std::int32_t width)
{
    std::int32_t column = std::min(widestCaption, width / 2);
    return std::max(column, kSmallestLabelColumn);
}

std::int32_t contactRowShift(std::int32_t top, std::int32_t height, std::int32_t pageHeight)
{
    if (pageHeight <= 0)
        return 0;
    // With pages 700 high, a row 40 high at 1380 is 680 into its page and would end at 720, so it
    // moves by 20 to 1400. A row 20 high there ends exactly at 700 and stays.
    const std::int32_t intoPage = top % pageHeight;
    if (intoPage == 0 || intoPage + height <= pageHeight)
        return 0;
    return pageHeight - intoPage;
}

PreviewContactList::PreviewContactList(Preferences& preferences, CooperativeWait* wait)
    : PreviewContact(preferences, wait)
{
    BuildWindow();
}

PreviewContactList::~PreviewContactList() = default;

void PreviewContactList::BuildWindow()
{
    buildContactWindow();
    m_contentPane =
        new CPane(printPane()->pageArea(), this, 100, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    GetWindow()->MoveOffscreen();
    GetWindow()->Select();
}

std::int32_t PreviewContactList::parseContact(QueueDocument&, std::int32_t width, std::int32_t height)
{
    deleteSubviews(*m_contentPane);
    // The page area ends a point inside the printable width (the record's rectangle is
    // inclusive): content as wide as the printable width would need a second column of pages.
    std::int32_t areaWidth = 0;
    std::int32_t areaHeight = 0;
    printPane()->pageArea()->GetSize(areaWidth, areaHeight);
    // Likewise the pages are the page area's height apart: rows and lines are kept off their
    // edges there.
    const std::int32_t pageHeight = std::min(height, areaHeight);
    setPageLimit(pageHeight);
    m_laidOutWidth = width;
    m_laidOutPageHeight = pageHeight;
    // ChangeSize is given differences, not a size: the width wanted less the present one, and the
    // whole present height taken away. The pane is thus 0 high when the first contact reads its
    // start, also on a second layout.
    Rect frame;
    m_contentPane->GetFrame(frame);
    m_contentPane->ChangeSize(
        {0, 0, std::min(width, areaWidth) - m_contentPane->GetFramePosition().h - frame.width(),
         -frame.height()},
        false);

    logCoreLine("Print contact: List, contact count = " + std::to_string(batchDocuments().size() - 1) +
                " language=" + preferences().languageCode());
    const std::vector<std::unique_ptr<ContactInfo>> contacts = readBatchContacts();
    logCoreVerbose("Layout");

    m_contentPane->Prepare();
    // The width of a caption depends on the font, size and style in force, so these are set before
    // any caption is measured, with the same font and size that addContactRow gives the captions.
    setTextFont(3);
    setTextSize(preferences().contactFontSize);
    setTextStyle(1);
    std::int32_t widest = 0;
    for (const auto& contact : contacts)
        widest = std::max(widest, measureContactLabels(*contact));
    m_labelColumnWidth = contactLabelColumnWidth(widest, width);

    std::int32_t total = 0;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        // layoutContact reads this flag, so it is set before each call: with three contacts it is
        // true, true, false, and no line follows the last.
        m_separatorFollows = i + 1 < contacts.size();
        total += layoutContact(*contacts[i], width, pageHeight);
    }
    return total;
}

void PreviewContactList::PreparePrinting(CPrinter& printer)
{
    std::int32_t areaWidth = 0;
    std::int32_t areaHeight = 0;
    printPane()->pageArea()->GetSize(areaWidth, areaHeight);
    // A laid out height of 0 means that there is no layout to correct. The new layout stores
    // areaHeight as its page height, so a further call with the same pages leaves the rows alone.
    // It has to come before the base class's step, which works on the finished rows.
    if (m_laidOutPageHeight > 0 && areaHeight > 0 && areaHeight != m_laidOutPageHeight &&
        !batchDocuments().empty()) {
        logCoreVerbose("Layout again on the job's pages");
        parseContact(*batchDocuments().front(), m_laidOutWidth, areaHeight);
    }
    PreviewContact::PreparePrinting(printer);
}

std::int32_t PreviewContactList::measureLabelList(const List<ContactField>& fields) const
{
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < fields.count(); ++i)
        widest = std::max(widest, textWidth(captionOf(fields.get(i)->label).text()));
    return widest;
}

std::int32_t PreviewContactList::measureContactLabels(const ContactInfo& contact) const
{
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < contact.lists.count(); ++i) {
        const ContactFieldTypeList& group = *contact.lists.get(i);
        if (group.subLists)
            for (std::int32_t j = 0; j < group.subLists->count(); ++j)
                widest = std::max(widest, measureLabelList(*group.subLists->get(j)));
        widest = std::max(widest, measureLabelList(group));
    }
    return std::max(widest, measureLabelList(contact.fields));
}

std::int32_t PreviewContactList::layoutContact(ContactInfo& contact, std::int32_t, std::int32_t height)
{
    composeAddresses(contact);
    std::int32_t contentWidth = 0;
    std::int32_t start = 0;
    m_contentPane->GetSize(contentWidth, start);
    std::int32_t y = start;

    UString name;
    UString title;
    composeNameAndTitle(name, title, contact.fields);
    if (!name.isEmpty())
        y += addContactRow(UString("name"), name, y, height, true);
    if (!title.isEmpty())
        y += addContactRow(UString("organization"), title, y, height, false);

    // The gap is added only after a group that made rows: three rows of 12 advance y by 40, while
    // a group whose values are all empty advances it by nothing.
    auto rows = [&](const List<ContactField>& fields) {
        const std::int32_t h = layoutFieldRows(fields, y, height);
        if (h > 0)
            y += h + kGroupGap;
    };
    for (std::int32_t i = 0; i < contact.lists.count(); ++i) {
        const ContactFieldTypeList& group = *contact.lists.get(i);
        if (group.subLists)
            for (std::int32_t j = 0; j < group.subLists->count(); ++j)
                rows(*group.subLists->get(j));
        rows(group);
    }
    rows(contact.fields);
    y += kGroupGap;
    if (m_separatorFollows) {
        new CLinePane(m_contentPane, contentWidth - 2 * kSeparatorInset, 2, kSeparatorInset, y);
        y += 2;
    }
    setPaneHeight(*m_contentPane, y);
    return y - start;
}

std::int32_t PreviewContactList::layoutFieldRows(const List<ContactField>& fields, std::int32_t top,
                                                 std::int32_t pageHeight)
{
    const bool skipNotes = preferences().testFlag(PreferencesFlag::contactPrintNote) != 0;
    std::int32_t y = top;
    for (std::int32_t i = 0; i < fields.count(); ++i) {
        const ContactField& field = *fields.get(i);
        if (skipNotes && field.label == "note")
            continue;
        y += addContactRow(field.label, field.value, y, pageHeight, false);
    }
    return y - top;
}

std::int32_t PreviewContactList::addContactRow(const UString& label, const UString& value, std::int32_t top,
                                               std::int32_t pageHeight, bool bold)
{
    const UString text = joinedLines(value);
    // An empty value makes no panes and takes no height, which is how a whole group can come out
    // as 0 in layoutFieldRows.
    if (text.isEmpty())
        return 0;
    const std::int16_t textSize = preferences().contactFontSize;
    auto* caption = new ContactCaptionPane(m_contentPane, this, m_labelColumnWidth, 50, kCaptionLeft, top,
                                           SizingMode::fixed, SizingMode::fixed);
    // A shown text pane redraws its enclosure at each change; the list's rows would make that
    // quadratic in their number. It is shown once it is set.
    caption->Hide();
    caption->SetColorValue(makeRGB(kContactCaptionRGB[0], kContactCaptionRGB[1], kContactCaptionRGB[2]));
    caption->SetFont(3);
    caption->SetFontSize(textSize);
    caption->SetAlignment(kAlignRight);
    caption->SetStyle(bold ? 1 : 0);
    caption->SetText(captionOf(label));
    caption->Show();

    std::int32_t contentWidth = 0;
    std::int32_t contentHeight = 0;
    m_contentPane->GetSize(contentWidth, contentHeight);
    const std::int32_t x = kCaptionLeft + m_labelColumnWidth + kListValueGap;
    auto* field = new WrappingTextField(m_contentPane, contentWidth - x, 30, x, top);
    field->style = bold ? 1 : 0;
    std::int32_t lineHeight = 0;
    // The wrap ends where the pages a job holds do: a value past them is refused at once.
    bool ended = true;
    std::int32_t height =
        wrapValue(*field, text, contentWidth - x, textSize, &lineHeight, pageLimitRoom(top), &ended);
    if (!ended)
        refuseTooManyPages();

    // The shift needs the wrapped height, and KeepLinesOnPages needs the shifted top, since that
    // decides which lines meet a page edge; hence wrap, shift, then lines.
    const std::int32_t shift = contactRowShift(top, height, pageHeight);
    caption->setPages(pageHeight, printPane()->topMargin(), top + shift);
    if (shift > 0) {
        caption->Place(kCaptionLeft, top + shift, false);
        field->Place(x, top + shift, false);
    }
    // A value that runs on over pages loses no line at their edges: a line that would cross one
    // begins at the next page's top, and the row is that much taller.
    height = shift + field->KeepLinesOnPages(lineHeight, top + shift, pageHeight, printPane()->topMargin());
    // The sum is made in 64 bits, so a row far down the list cannot overflow it before the limit
    // is checked.
    checkPageLimit(std::int64_t{top} + height);
    setPaneHeight(*caption, height);
    setPaneHeight(*field, height);
    // The shift is part of the height returned, so the caller's next row starts below the moved
    // one: a row of 40 moved from 1380 to 1400, with no line pushed on, returns 60 and the next
    // starts at 1440.
    return height;
}

} // namespace pelrano
