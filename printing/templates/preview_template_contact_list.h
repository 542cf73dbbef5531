#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "printing/contacts/preview_contact.h"

namespace pelrano {

class CPane;
class ContactTemplateIterator;
class TemplateManager;
class UString;
class WrappingTextField;

// Prints the batch's contacts laid out by the contact template the document's "Contact layout"
// option names: one cell per contact, placed by the template (ContactTemplateIterator) on one
// tall content pane in the print pane's page area, which the print pane cuts into pages. The
// batch, the job (through the base's print run: printer, fax or preview) and its outcome are
// the contact controllers' (PreviewContact).
//
// The paper is the printer's, or the template's own size and orientation when it gives them:
// the job's page is then that paper as printed (landscape exchanges width and height), which
// the printing system gets as the job's paper. The page area is the page less the template's
// margins. Each field is wrapped to its width and grows (with its cell and the content pane) to
// hold its text, its lines kept off the pages' edges; cells never move. A text never runs into
// another cell: in a cell that has another placed below it (in its column, further down), what
// does not fit is cut at the cell's edge (logged once a job); a cell with nothing below it
// grows and runs on over the next pages.
//
// A template gone by print time (its reloaded file is no longer a contact template) fails the
// job with kErrUnexpected "Template not found". Main thread.
class PreviewTemplateContactList : public PreviewContact {
public:
    // `wait` as PreviewContact's.
    explicit PreviewTemplateContactList(Preferences& preferences, CooperativeWait* wait = nullptr);
    ~PreviewTemplateContactList() override;

    void BuildWindow() override;
    // Looks the template up (reloading it when its file changed), sets the page up, reads every
    // gathered document's contact and builds the cells. Returns the content's height.
    std::int32_t layoutDocument(QueueDocument& document, std::int32_t width, std::int32_t height) override;
    // Not used: the cells are built from all contacts at once.
    std::int32_t layoutContact(ContactInfo& contact, std::int32_t width, std::int32_t height) override;

    // The templates the documents name; null: every job fails with "Template not found".
    void setTemplateManager(TemplateManager* templates) { m_templates = templates; }
    CPane* contentPane() const { return m_contentPane; }

private:
    // A built cell: its pane and frame, and its fields with their line heights.
    struct BuiltCell {
        CPane* pane;
        std::int32_t x, y, width, height;
        std::vector<std::pair<WrappingTextField*, std::int32_t>> fields;
        // A field's text went on past the pages a job holds.
        bool pastPageLimit = false;
    };
    BuiltCell buildCell(const ContactInfo& contact, ContactTemplateIterator& iterator);
    // Cuts the texts of cells that have another below them at their cells' edges; true when
    // any was cut.
    bool keepCellsApart(std::vector<BuiltCell>& cells);
    // The content pane as high as the lowest cell's bottom and a slack of 5, which never reaches
    // into a page below the cells'.
    void fitContentPane(const std::vector<BuiltCell>& cells);

    TemplateManager* m_templates = nullptr;
    CPane* m_contentPane = nullptr;
    // The height of the pages the content pane is cut into (the page area's).
    std::int32_t m_pageHeight = 0;
};

// The width a template field's text wraps to: the field's width; when that is 0 or less, the
// cell's width less the field's left edge and 1; when that is still 0 or less, 50.
std::int32_t templateWrapWidth(std::int32_t fieldWidth, std::int32_t cellWidth, std::int32_t fieldX);
// Gives the field the first of the comma-separated font names (taken as written) that the
// application's font list holds; false when none does (the field then has the default font).
bool selectTemplateFont(WrappingTextField& field, const UString& fontFamily);

} // namespace pelrano
