#pragma once

#include <cstdint>

#include "core/text/list.h"
#include "printing/contacts/preview_contact.h"

namespace pelrano {

class ContactField;
class WrappingTextField;

// Prints contacts as cards: one page per gathered contact of the batch, in pnx order, each
// laid out afresh in the same panes when its page prints: the name in bold at the top, the
// job title block below it, then one framed box per group of fields (each list's nested
// groups, the list's own fields, and last the remaining single fields). The usable area is
// kept at layout time; the pages are made while the job runs. A card shows what its page holds:
// the name, the title and each value are laid out (on the job's layout worker when long) only as
// far as the page reaches, and the events are served meanwhile and between pages. The page of a
// document removed while the batch prints is left out; the others print. Main thread.
class PreviewContactCard : public PreviewContact {
public:
    // `wait` as PreviewContact's.
    explicit PreviewContactCard(Preferences& preferences, CooperativeWait* wait = nullptr);
    ~PreviewContactCard() override;

    void BuildWindow() override;
    // Remembers the usable area only: each page lays its own contact out.
    std::int32_t layoutDocument(QueueDocument& document, std::int32_t width, std::int32_t height) override;
    std::int32_t layoutContact(ContactInfo& contact, std::int32_t width, std::int32_t height) override;

    // One row of pages, one page per gathered document.
    using CDocument::PreparePrinting;
    void PreparePrinting(CPrinter& printer) override;
    // Serves the events; false past the last card whose document is still there.
    bool HasPage(std::int16_t page) override;
    // Lays out the page's contact, then prints the print pane's first page.
    void PrintPage(std::int16_t page) override;

    // Lays out the contact of page `index` (from 0); nothing outside the batch.
    void layoutPage(std::size_t index);

    WrappingTextField* nameField() const { return m_nameField; }
    WrappingTextField* titleField() const { return m_titleField; }
    CPane* cardPane() const { return m_cardPane; }

protected:
    void orderBatch() override;
    // What a page can show of a value: as many lines as the page holds at the smaller of the two
    // text sizes (a line at least as high as its size), each of the most characters a line
    // shows (visibleLines), and two lines more.
    std::size_t valueBound() const override;

private:
    // The batch's index of the page's card: pages are asked in order, and each document removed
    // meanwhile is passed over (its page left out).
    std::size_t cardOfPage(std::int16_t page);
    void layoutHeader(List<ContactField>& fields, std::int32_t width);
    // Wraps the header's text into the field, ending at x = width, as far as the page reaches.
    std::int32_t wrapHeaderText(WrappingTextField& field, const UString& text, std::int32_t width);
    std::int32_t addFieldPane(const List<ContactField>& fields, std::int32_t top);

    WrappingTextField* m_nameField = nullptr;
    WrappingTextField* m_titleField = nullptr;
    CPane* m_cardPane = nullptr;
    std::int32_t m_printWidth = 0;
    std::int32_t m_printHeight = 0;
    // The cards passed over so far in this job: their documents went while it printed.
    std::size_t m_passedOver = 0;
};

} // namespace pelrano
