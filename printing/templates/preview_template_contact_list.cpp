/*
 * Builds the pane tree that prints a batch of contacts through the template its request names.
 * layoutDocument sets the page up, has buildCell make a pane for each cell the iterator places,
 * then cuts texts that outgrew a cell with another below it and fits the content pane around the
 * result. A BuiltCell keeps the height the template planned, while its pane holds the real one;
 * the later steps compare the two. Cells lie in one long column of stacked pages, so m_pageHeight
 * must be set before the first is built.
 */
#include "printing/templates/preview_template_contact_list.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/time/units.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_window.h"
#include "printing/contacts/contact_info.h"
#include "printing/contacts/contact_panes.h"
#include "printing/contacts/contact_parser.h"
#include "printing/print_pane.h"
#include "printing/queue_document.h"
#include "printing/templates/contact_template_iterator.h"
#include "printing/templates/template_manager.h"
#include "printing/text/page_events.h"

namespace pelrano {

namespace {

constexpr std::int32_t kSmallestWrapWidth = 50;
constexpr std::int32_t kContentPaneSlack = 5;

std::int16_t edge16(double points)
{
    // Clamped first, as a large sheet could exceed what 16 bits hold.
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(truncated(points), INT16_MIN, INT16_MAX));
}

// The template's framework style bits (1 bold, 2 italic, 4 underline).
std::int32_t frameworkStyle(std::uint8_t templateStyle)
{
    // The bits are numbered differently on the two sides: 20 (bold and underline) becomes 5, and
    // plain, 1, becomes 0.
    return ((templateStyle & 4) != 0 ? 1 : 0) | ((templateStyle & 2) != 0 ? 2 : 0) |
           ((templateStyle & 16) != 0 ? 4 : 0);
}

// The job's page for the template: the printer's page written into a template that takes the
// printer's paper, else the template's paper as printed made the record's page and custom paper.
void setUpPage(PrintRecord& record, PageSettings& page)
{
    if (page.usePrinterPaper) {
        // Written into the template itself, because the iterator takes its column width and page
        // height from there.
        page.width = pointsToMillimetres(record.pageRect.right - record.pageRect.left);
        page.height = pointsToMillimetres(record.pageRect.bottom - record.pageRect.top);
        return;
    }
    // Left and top stay as the record has them; only the far edges move to give the template's
    // size.
    record.pageRect.right = edge16(record.pageRect.left + millimetresToPoints(page.paperWidth()));
    record.pageRect.bottom = edge16(record.pageRect.top + millimetresToPoints(page.paperHeight()));
    record.customPaper = 1;
    record.isPortrait = page.isPortrait() ? 1 : 0;
    // The printing system's paper is the sheet upright, turned by the orientation.
    record.paperWidth = page.width;
    record.paperLength = page.height;
}

} // namespace

std::int32_t templateWrapWidth(std::int32_t fieldWidth, std::int32_t cellWidth, std::int32_t fieldX)
{
    std::int32_t width = fieldWidth;
    // A field without a width wraps one point short of the cell's right edge: a cell of 200 with
    // the field at 20 gives 179. If nothing is left, 50 is used.
    if (width <= 0)
        width = cellWidth - fieldX - 1;
    return width <= 0 ? kSmallestWrapWidth : width;
}

bool selectTemplateFont(WrappingTextField& field, const UString& fontFamily)
{
    const std::int64_t names = fontFamily.fieldCount(u',');
    for (std::int64_t i = 0; i < names; ++i) {
        UString name;
        fontFamily.getField(name, u',', i);
        // The first name the field accepts wins, so the template lists its fonts by preference.
        if (field.SetFontByName(name))
            return true;
    }
    return false;
}

PreviewTemplateContactList::PreviewTemplateContactList(Preferences& preferences, CooperativeWait* wait)
    : PreviewContact(preferences, wait)
{
    BuildWindow();
}

PreviewTemplateContactList::~PreviewTemplateContactList() = default;

void PreviewTemplateContactList::BuildWindow()
{
    buildContactWindow();
    m_contentPane =
        new CPane(printPane()->pageArea(), this, 100, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    GetWindow()->MoveOffscreen();
    GetWindow()->Select();
}

std::int32_t PreviewTemplateContactList::layoutContact(ContactInfo&, std::int32_t, std::int32_t)
{
    // A contact's place depends on those before it, so the whole batch is laid out in
    // layoutDocument instead.
    return 0;
}

std::int32_t PreviewTemplateContactList::layoutDocument(QueueDocument& document, std::int32_t, std::int32_t)
{
    logCoreLine("Print contact: custom");
    // Clears the previous document's cells, which would otherwise stay beneath the new ones.
    deleteSubviews(*m_contentPane);
    ContactTemplate* chosen = m_templates != nullptr ? m_templates->templateForRequest(document) : nullptr;
    if (chosen == nullptr)
        throwAppException(AppException(kErrUnexpected, "Template not found"));
    logCoreLine("Using template: " + std::string(escapeForLog(chosen->name).toMultiByte(65001)));

    PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord());
    if (record == nullptr)
        throwAppException(AppException(kErrUnexpected, "No print record"));
    PageSettings& page = chosen->pageSettings;
    // Has to come before the page layout and the iterator: both read the sizes it sets, and the
    // template may not change once the iterator is in use.
    setUpPage(*record, page);
    const double margins[4] = {page.marginLeft, page.marginTop, page.marginRight, page.marginBottom};
    printPane()->setPageLayout(*record, margins);
    std::int32_t areaWidth = 0;
    std::int32_t areaHeight = 0;
    printPane()->pageArea()->GetSize(areaWidth, areaHeight);
    // The height of the area within the margins, and the distance between page edges in all the
    // steps below.
    m_pageHeight = areaHeight;
    setPageLimit(m_pageHeight);
    Rect frame;
    m_contentPane->GetFrame(frame);
    // ChangeSize is given differences: the width becomes the area's and the height 0, until
    // fitContentPane sets it from the cells.
    m_contentPane->ChangeSize({0, 0, areaWidth - frame.width(), -frame.height()}, false);

    const std::vector<std::unique_ptr<ContactInfo>> contacts = readBatchContacts();
    logCoreVerbose("Layout");
    ContactTemplateIterator iterator(*chosen);
    std::vector<BuiltCell> cells;
    cells.reserve(contacts.size());
    for (const auto& contact : contacts)
        cells.push_back(buildCell(*contact, iterator));
    // Waits until all cells are built, since only then is it known what lies below each one.
    if (keepCellsApart(cells))
        logCoreLine("A contact's text was cut at its cell's edge: another cell lies below it");
    for (const BuiltCell& cell : cells) {
        std::int32_t cellWidth = 0;
        std::int32_t cellHeight = 0;
        cell.pane->GetSize(cellWidth, cellHeight);
        // A text past the pages a job holds that was not cut at its cell's edge.
        if (cell.pastPageLimit && cellHeight > cell.height)
            refuseTooManyPages();
    }
    fitContentPane(cells);
    std::int32_t width = 0;
    std::int32_t height = 0;
    m_contentPane->GetSize(width, height);
    checkPageLimit(height);
    return height;
}

PreviewTemplateContactList::BuiltCell PreviewTemplateContactList::buildCell(const ContactInfo& contact,
                                                                            ContactTemplateIterator& iterator)
{
    const ScreenField frame = iterator.placeContact(contact);
    // Tested before any pane is made: a cell needs at least one point below its top, so one that
    // starts at the limit is already too far.
    checkPageLimit(frame.y + 1);
    auto* cell = new CPane(m_contentPane, this, frame.width, frame.height, frame.x, frame.y,
                           SizingMode::fixed, SizingMode::fixed);
    // The planned height is recorded here and does not follow the pane when it grows.
    BuiltCell built{cell, frame.x, frame.y, frame.width, frame.height, {}};
    std::int32_t lowest = 0;
    while (const ScreenTextField* field = iterator.nextField()) {
        auto* text = new WrappingTextField(cell, field->width, field->height, field->x, field->y);
        text->style = frameworkStyle(field->fontStyle);
        if (field->textAlign == 2)
            text->alignment = WrappingTextField::kAlignCentre;
        else if (field->textAlign == 3)
            text->alignment = WrappingTextField::kAlignRight;
        selectTemplateFont(*text, field->fontFamily);
        std::int32_t lineHeight = 0;
        // The wrap ends where the pages a job holds do.
        bool ended = true;
        wrapValue(*text, field->text, templateWrapWidth(field->width, frame.width, field->x), field->fontSize,
                  &lineHeight, pageLimitRoom(frame.y + field->y), &ended);
        // One unfinished field marks the whole cell, and later fields do not clear the mark.
        built.pastPageLimit = built.pastPageLimit || !ended;
        // A text that runs on past its page loses no line at the pages' edges: a line that would
        // cross one begins at the next page's top, and the field is that much taller.
        const std::int32_t wrapped =
            text->KeepLinesOnPages(lineHeight, frame.y + field->y, m_pageHeight, printPane()->topMargin());
        std::int32_t height = field->height;
        // A field grows but never shrinks: a fixed height of 30 stays for 20 points of text and
        // becomes 42 for 42.
        if (wrapped > height) {
            height = wrapped;
            setPaneHeight(*text, height);
        }
        lowest = std::max(lowest, field->y + height);
        // The line height is kept with the field so that keepCellsApart can tell how many lines
        // fit.
        built.fields.emplace_back(text, lineHeight);
    }
    // The cell follows its lowest field; frame.height, as recorded in the BuiltCell, stays behind
    // as the mark to cut back to.
    if (lowest > frame.height)
        setPaneHeight(*cell, lowest);
    return built;
}

bool PreviewTemplateContactList::keepCellsApart(std::vector<BuiltCell>& cells)
{
    // Cells are placed row by row, down the pages: a cell below another comes after it.
    bool cut = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        BuiltCell& cell = cells[i];
        std::int32_t width = 0;
        std::int32_t height = 0;
        cell.pane->GetSize(width, height);
        // The pane did not outgrow its plan, so it has nothing to cut.
        if (height <= cell.height)
            continue;
        const bool below = std::any_of(
            cells.begin() + static_cast<std::ptrdiff_t>(i) + 1, cells.end(), [&](const BuiltCell& other) {
                // The comparisons are strict, so neighbours that only touch do not count: a cell
                // from 0 to 100 and one starting at 100 are apart. Cells of the same row share
                // their y and are passed over too.
                return other.y > cell.y && other.x < cell.x + cell.width && cell.x < other.x + other.width;
            });
        if (!below)
            continue;
        for (auto& [field, lineHeight] : cell.fields) {
            std::int32_t fieldWidth = 0;
            std::int32_t fieldHeight = 0;
            field->GetSize(fieldWidth, fieldHeight);
            const std::int32_t top = field->GetFramePosition().v;
            if (top + fieldHeight <= cell.height)
                continue;
            // A field that starts below the planned height has no room and loses all its text.
            const std::int32_t room = std::max(cell.height - top, 0);
            // Whole lines only: 50 points of room at 14 a line keep 3.
            const std::int64_t lines = lineHeight > 0 ? room / lineHeight : 0;
            const std::u16string& text = field->text().text();
            std::size_t end = 0;
            // Each round finds the next line break, so after 3 rounds end is at the third and the
            // text before it is three lines. With fewer breaks the search ends at npos, and substr
            // keeps everything.
            for (std::int64_t line = 0; line < lines && end != std::u16string::npos; ++line)
                end = text.find(u'\n', line == 0 ? 0 : end + 1);
            field->setText(UString(lines == 0 ? std::u16string() : text.substr(0, end)));
            // The field now has a new text, so its lines are moved off the page edges again. The
            // height is set afterwards and overrides what that step made of it.
            field->KeepLinesOnPages(lineHeight, cell.y + top, m_pageHeight, printPane()->topMargin());
            setPaneHeight(*field, room);
            cut = true;
        }
        // Pane and planned height agree again, which is how layoutDocument sees that this cell was
        // cut.
        setPaneHeight(*cell.pane, cell.height);
    }
    return cut;
}

void PreviewTemplateContactList::fitContentPane(const std::vector<BuiltCell>& cells)
{
    std::int32_t lowest = 0;
    for (const BuiltCell& cell : cells) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        cell.pane->GetSize(width, height);
        lowest = std::max(lowest, cell.y + height);
    }
    // The slack below the lowest cell never reaches into a page that holds no cell.
    std::int32_t slack = kContentPaneSlack;
    if (m_pageHeight > 0 && lowest > 0) {
        const std::int32_t intoPage = lowest % m_pageHeight;
        // With pages of 700, a lowest edge of 1397 gets 3 points instead of 5 and ends at 1400; an
        // edge at exactly 1400 gets none. Slack past the edge would add an empty page.
        slack = intoPage == 0 ? 0 : std::min(slack, m_pageHeight - intoPage);
    }
    setPaneHeight(*m_contentPane, lowest + slack);
}

} // namespace pelrano
