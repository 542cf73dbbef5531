/*
 * Decides whether and how a document can be printed, by finding its MIME type and looking that up
 * in a fixed table. detectDocument reads the content first, lets the file name refine a generic
 * type, and passes the result to handlerForType. A type outside the table gives a null handler,
 * which callers must check. isIWorkName stands apart and looks at the name alone.
 */
#include "printing/document_handlers.h"

#include <array>

#include <QMimeDatabase>
#include <QMimeType>

#include "framework/text/text_conversion.h"

namespace pelrano {

namespace {

// The names are compared exactly, so an alias or a parent type finds no row. Pointers to these
// rows are handed out and stay valid while the program runs. A new row needs the array size raised
// with it.
constexpr std::array<DocumentHandler, 17> kHandlers{{
    {"application/pdf", DocumentRoute::pdf, "pdf"},
    {"image/jpeg", DocumentRoute::image, "jpg"},
    {"image/png", DocumentRoute::image, "png"},
    {"image/gif", DocumentRoute::image, "gif"},
    {"image/bmp", DocumentRoute::image, "bmp"},
    {"text/plain", DocumentRoute::office, "txt"},
    {"application/rtf", DocumentRoute::office, "rtf"},
    {"application/msword", DocumentRoute::office, "doc"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", DocumentRoute::office,
     "docx"},
    {"application/vnd.oasis.opendocument.text", DocumentRoute::office, "odt"},
    {"application/vnd.ms-excel", DocumentRoute::office, "xls"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", DocumentRoute::office, "xlsx"},
    {"application/vnd.oasis.opendocument.spreadsheet", DocumentRoute::office, "ods"},
    {"application/vnd.ms-powerpoint", DocumentRoute::office, "ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", DocumentRoute::office,
     "pptx"},
    {"application/vnd.oasis.opendocument.presentation", DocumentRoute::office, "odp"},
    {"text/csv", DocumentRoute::office, "csv"},
}};

// Content types that say only what container a file is; the name may say more.
bool isGenericContainer(const QMimeType& type)
{
    const QString name = type.name();
    return name == QLatin1String("text/plain") || name == QLatin1String("application/zip") ||
           name == QLatin1String("application/x-ole-storage");
}

} // namespace

const DocumentHandler* handlerForType(const QString& mimeType)
{
    for (const DocumentHandler& h : kHandlers) {
        if (mimeType == QLatin1String(h.mimeType))
            return &h;
    }
    return nullptr;
}

DetectedDocument detectDocument(const UString& path)
{
    const QMimeDatabase db;
    const QString file = qstringOf(path);
    const QMimeType byContent = db.mimeTypeForFile(file, QMimeDatabase::MatchContent);
    QMimeType chosen = byContent;
    if (isGenericContainer(byContent)) {
        const QMimeType byName = db.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
        // The name counts only when its type is a kind of the content's type. Plain text named
        // photo.png stays text/plain, since image/png does not inherit it; named list.csv it
        // becomes text/csv.
        if (byName.isValid() && byName.inherits(byContent.name()))
            chosen = byName;
    }
    DetectedDocument out;
    out.mimeType = chosen.name();
    out.handler = handlerForType(out.mimeType);
    return out;
}

bool isIWorkName(const UString& fileName)
{
    const QString name = qstringOf(fileName);
    // The file is not opened: Report.PAGES matches, key.pdf does not.
    for (const char* extension : {".pages", ".numbers", ".key"}) {
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace pelrano
