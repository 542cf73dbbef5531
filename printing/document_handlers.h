#pragma once

#include <QString>

#include "core/text/ustring.h"

namespace pelrano {

// The documents that the program prints through other programs, and how each kind is handled.
// Only the passive types of the table are ever printed or converted; executables, scripts,
// desktop entries and everything else have no handler, whatever their name says.
enum class DocumentRoute {
    pdf,    // sent to the printing system as it is (after the page-range cut)
    image,  // drawn onto a page of the printer's sheet, then sent as a PDF
    office, // converted to PDF by the office program in its sandbox, then sent
};

struct DocumentHandler {
    const char* mimeType; // the type's canonical name in the shared MIME database
    DocumentRoute route;
    const char* extension; // the extension the job's copy of the document gets
};

// The type of a file, from its name and its content together. The content decides; the name
// only makes a generic content type precise (a ZIP container named .docx is a Word document,
// an OLE file named .xls a spreadsheet, plain text named .rtf rich text), never the other way:
// an executable named "x.pdf" stays an executable. Unknown content (application/octet-stream)
// is taken as it is. `handler` is null when the type is not one of the table.
struct DetectedDocument {
    QString mimeType;
    const DocumentHandler* handler = nullptr;
};

DetectedDocument detectDocument(const UString& path);

// The handler of a canonical type name; null for a type the program does not print.
const DocumentHandler* handlerForType(const QString& mimeType);

// Whether the file name ends with ".pages", ".numbers" or ".key" (any case): a document of the
// iWork applications, which no program here can print.
bool isIWorkName(const UString& fileName);

} // namespace pelrano
