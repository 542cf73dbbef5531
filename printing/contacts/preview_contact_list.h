#pragma once

#include <cstdint>

#include "core/text/list.h"
#include "core/text/ustring.h"
#include "printing/contacts/preview_contact.h"

namespace pelrano {

class ContactField;

// Prints the gathered contacts of a batch as one continuous list: per contact a block of rows,
// one per field with a value (the caption right-aligned in a column on the left, the value
// wrapped to its right, line breaks read as ", "), the name and title first; a thin line
// between contacts. A row that would straddle a page boundary moves to the top of the next
// page, unless it already starts at a page top; a value that runs on over pages keeps each of
// its lines on one page. The pages are the print pane's page area high. Main thread.
class PreviewContactList : public PreviewContact {
public:
    // `wait` as PreviewContact's.
    explicit PreviewContactList(Preferences& preferences, CooperativeWait* wait = nullptr);
    ~PreviewContactList() override;

    void BuildWindow() override;
    // Lays the whole list out into the content pane: every gathered document's contact, each
    // read from its data (kErrUnexpected for a document without a contact); width and height are
    // one page's usable area. Returns the height laid out.
    std::int32_t parseContact(QueueDocument& document, std::int32_t width, std::int32_t height) override;
    // When the job's pages are cut otherwise than those the list was laid out on (a page whose
    // margins or height the job changed after the layout), lays the list out again on them, so
    // that no row or line straddles their edges; then the page grid.
    using PreviewContact::PreparePrinting;
    void PreparePrinting(CPrinter& printer) override;
    // Appends the rows of one contact (which it composes); returns the height added.
    std::int32_t layoutContact(ContactInfo& contact, std::int32_t width, std::int32_t height) override;

    CPane* contentPane() const { return m_contentPane; }
    std::int32_t labelColumnWidth() const { return m_labelColumnWidth; }

private:
    std::int32_t layoutFieldRows(const List<ContactField>& fields, std::int32_t top, std::int32_t pageHeight);
    std::int32_t addContactRow(const UString& label, const UString& value, std::int32_t top,
                               std::int32_t pageHeight, bool bold);
    std::int32_t measureContactLabels(const ContactInfo& contact) const;
    std::int32_t measureLabelList(const List<ContactField>& fields) const;

    CPane* m_contentPane = nullptr;
    // The width and page height of the last layout (0: none yet).
    std::int32_t m_laidOutWidth = 0;
    std::int32_t m_laidOutPageHeight = 0;
    bool m_separatorFollows = false;
    std::int32_t m_labelColumnWidth = 50;
};

// The caption column's width: the widest caption, at most half the page width, at least 50.
std::int32_t contactLabelColumnWidth(std::int32_t widestCaption, std::int32_t width);

// Where a row of height `height` that would start at `top` goes on pages `pageHeight` high:
// the shift that moves it to the next page top when it would straddle a page boundary; 0 when
// it fits, or when it starts at a page top (a row taller than a page then runs on over the
// next pages instead of leaving a page empty).
std::int32_t contactRowShift(std::int32_t top, std::int32_t height, std::int32_t pageHeight);

} // namespace pelrano
