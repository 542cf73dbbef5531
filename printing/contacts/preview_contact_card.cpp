/*
 * Prints each contact of the batch as a card on a page of its own. layoutDocument just stores the
 * area; a card is laid out when its page prints, refilling the same name field, title field and
 * card pane. HasPage and PrintPage both turn the page number into a batch index through
 * cardOfPage, which skips documents removed meanwhile. layoutPage then goes through the base's
 * parseContact, which reads the document and calls back into layoutContact.
 */
#include "printing/contacts/preview_contact_card.h"

#include <algorithm>
#include <string>

#include "core/text/app_hooks.h"
#include "framework/printing/c_printer.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_window.h"
#include "printing/contacts/contact_field_pane.h"
#include "printing/contacts/contact_info.h"
#include "printing/contacts/contact_panes.h"
#include "printing/print_pane.h"
#include "printing/queue_document.h"
#include "printing/text/visible_lines.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr std::int32_t kHeaderTextSize = 16;
constexpr std::int32_t kBoxGap = 10;

} // namespace

PreviewContactCard::PreviewContactCard(Preferences& preferences, CooperativeWait* wait)
    : PreviewContact(preferences, wait)
{
    BuildWindow();
}

PreviewContactCard::~PreviewContactCard() = default;

void PreviewContactCard::BuildWindow()
{
    buildContactWindow();
    CPane* area = printPane()->pageArea();
    m_nameField = new WrappingTextField(area, 0, 0, 10, 8);
    m_nameField->style = 1;
    m_titleField = new WrappingTextField(area, 0, 0, 10, 25);
    m_cardPane = new CPane(area, this, 100, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    GetWindow()->MoveOffscreen();
    GetWindow()->Select();
}

void PreviewContactCard::orderBatch()
{
    // Stable, so documents with equal pnx keep their gathered order: the given document first,
    // then the queue's order.
    std::stable_sort(batch().begin(), batch().end(), [](const QueueDocument* a, const QueueDocument* b) {
        return a->getPnx() < b->getPnx();
    });
}

std::int32_t PreviewContactCard::layoutDocument(QueueDocument&, std::int32_t width, std::int32_t height)
{
    m_printWidth = width;
    m_printHeight = height;
    // A count left from an earlier job would shift the pages of this one.
    m_passedOver = 0;
    return 0;
}

void PreviewContactCard::PreparePrinting(CPrinter& printer)
{
    // Page numbers are 16-bit, so the count stops at their largest value: a batch of 40000 gives
    // 32767 pages.
    const auto pages = static_cast<std::int16_t>(std::min<std::size_t>(batchDocuments().size(), 32767));
    printer.ComputePages(1, pages);
    printer.SetAllColumnWidths(static_cast<std::int16_t>(m_printWidth));
    printer.SetAllRowHeights(static_cast<std::int16_t>(m_printHeight));
}

std::size_t PreviewContactCard::valueBound() const
{
    if (m_printHeight <= 0 || m_printWidth <= 0)
        return 0;
    // The smaller text size fits the most lines, so the bound covers both the header and the
    // fields, and the minimum of 1 keeps the division valid. Height 700 at size 10 gives 700 / 10
    // + 2 = 72 lines.
    const std::int32_t size =
        std::max<std::int32_t>(std::min<std::int32_t>(preferences().contactFontSize, kHeaderTextSize), 1);
    const auto lines = static_cast<std::size_t>(m_printHeight / size + 2);
    return lines * (static_cast<std::size_t>(m_printWidth) * kMostUnitsPerPoint + 16);
}

std::size_t PreviewContactCard::cardOfPage(std::int16_t page)
{
    // Take three documents, the second removed before page 2. Page 2 starts at index 1, finds it
    // gone, sets m_passedOver to 1 and returns 2. Asking for page 2 again gives 1 + 1 = 2, the
    // same card, so HasPage and PrintPage agree. Page 3 gives 2 + 1 = 3, past the end, and the job
    // stops.
    std::size_t index = static_cast<std::size_t>(std::max<std::int16_t>(page, 1) - 1) + m_passedOver;
    while (index < batchDocuments().size() && !batchDocumentAlive(index)) {
        logCoreLine("A contact card's document was removed while its batch printed: its page is left out");
        ++m_passedOver;
        ++index;
    }
    return index;
}

bool PreviewContactCard::HasPage(std::int16_t page)
{
    // The base goes first because it serves the events: cardOfPage must see the removals they
    // brought.
    return PreviewContact::HasPage(page) && cardOfPage(page) < batchDocuments().size();
}

void PreviewContactCard::PrintPage(std::int16_t page)
{
    layoutPage(cardOfPage(page));
    // The page's field boxes were made during the job: they join its printing.
    m_cardPane->StartPrinting(page, page);
    // The cards share one pane, refilled for each page, so what is drawn is page 1 whatever the
    // page's number.
    PreviewContact::PrintPage(1);
}

void PreviewContactCard::layoutPage(std::size_t index)
{
    if (index >= batchDocuments().size() || !batchDocumentAlive(index))
        return;
    QueueDocument& document = *batchDocuments()[index];
    loadBatchDocument(document);
    parseContact(document, m_printWidth, m_printHeight);
}

std::int32_t PreviewContactCard::layoutContact(ContactInfo& contact, std::int32_t width, std::int32_t)
{
    logCoreLine("Print contact: Card language=" + preferences().languageCode());
    deleteSubviews(*m_cardPane);
    Rect frame;
    m_cardPane->GetFrame(frame);
    // ChangeSize takes differences, so this moves the right edge to width: a pane at 100 that is
    // 100 wide grows by 500 - 100 - 100 = 300 for a width of 500.
    m_cardPane->ChangeSize({0, 0, width - m_cardPane->GetFramePosition().h - frame.width(), 0}, false);
    layoutHeader(contact.fields, width);
    composeAddresses(contact);

    // Starts one gap above the top, so the first pane lands at 0. Two groups of heights 30 and 20
    // sit at 0 and 40, y ends at 60, and the closing gap makes the card 70 high. A contact with
    // nothing to show gives 0.
    std::int32_t y = -kBoxGap;
    for (std::int32_t i = 0; i < contact.lists.count(); ++i) {
        ContactFieldTypeList& group = *contact.lists.get(i);
        if (group.subLists) {
            for (std::int32_t j = 0; j < group.subLists->count(); ++j) {
                y += kBoxGap;
                y += addFieldPane(*group.subLists->get(j), y);
            }
        }
        // A group that shows nothing returns 0 and takes no gap, so it leaves no hole between its
        // neighbours.
        const std::int32_t h = addFieldPane(group, y + kBoxGap);
        if (h != 0)
            y += h + kBoxGap;
    }
    if (!contact.fields.isEmpty()) {
        y += kBoxGap;
        y += addFieldPane(contact.fields, y);
    }
    y += kBoxGap;
    setPaneHeight(*m_cardPane, y);
    return y;
}

std::int32_t PreviewContactCard::wrapHeaderText(WrappingTextField& field, const UString& text,
                                                std::int32_t width)
{
    Rect frame;
    field.GetFrame(frame);
    const std::int32_t lineWidth = width - field.GetFramePosition().h;
    field.ChangeSize({0, 0, lineWidth - frame.width(), 0}, false);
    // Lines below the page's foot never print: the wrap ends there.
    return wrapValue(field, text, lineWidth, kHeaderTextSize, nullptr, std::max(m_printHeight, 0));
}

void PreviewContactCard::layoutHeader(List<ContactField>& fields, std::int32_t lineEnd)
{
    UString name;
    UString title;
    composeNameAndTitle(name, title, fields);
    setPaneHeight(*m_nameField, wrapHeaderText(*m_nameField, name, lineEnd));
    setPaneHeight(*m_titleField, wrapHeaderText(*m_titleField, replacedLineFeeds(title, "\r\n"), lineEnd));
    std::int32_t width = 0;
    std::int32_t height = 0;
    m_titleField->GetSize(width, height);
    // Placed after both header texts are wrapped, since the title's height decides the card's top:
    // a title at 25 that is 20 high puts it at 25 + 20 + 10 = 55.
    m_cardPane->Place(m_cardPane->GetFramePosition().h, m_titleField->GetFramePosition().v + height + kBoxGap,
                      false);
}

std::int32_t PreviewContactCard::addFieldPane(const List<ContactField>& fields, std::int32_t top)
{
    if (fields.isEmpty())
        return 0;
    // With the flag set, a list whose single field is a note is left out; a note beside other
    // fields still prints.
    if (preferences().testFlag(PreferencesFlag::contactPrintNote) != 0 && fields.count() == 1 &&
        fields.get(0)->label == "note")
        return 0;
    // The card pane holds it until deleteSubviews clears the pane for the next card.
    auto* pane = new ContactFieldPane(m_cardPane, preferences());
    // A value shows as far as the page reaches.
    if (m_printHeight > 0) {
        pane->setVisiblePart([this](const UString& value, std::int32_t width, const TextMeasure& measure) {
            return visiblePart(value, width, m_printHeight, measure);
        });
    }
    return pane->layoutFields(fields, top);
}

} // namespace pelrano
