// Fax cover pages: the ".txt" templates of the cover pages folder, listed for the catalogue
// and filled from a print request's fax options.

#include <cstdint>

#include "core/bytes/data_buffer.h"
#include "core/system/file_utils.h"
#include "core/text/app_language.h"
#include "settings/preferences.h"

namespace pelrano {

void Preferences::readCoverSheets()
{
    log(UString("Checking cover sheets"));
    coverSheets.clear();
    StringList folders;
    listFolder(coverSheets, folders, programFolders().getCoverPagesDirectory(), UString(), false, 0);
    for (std::int32_t i = coverSheets.count() - 1; i >= 0; --i)
        if (!coverSheets.get(i)->endsWithIgnoreCase(".txt"))
            coverSheets.deleteAt(i);
    log(UString("Cover sheets:"));
    for (std::int32_t i = 0; i < coverSheets.count(); ++i)
        log(*coverSheets.get(i));
}

void Preferences::fillCoverPage(UString& text, const PrintOptionSource& request, std::int32_t pageCount)
{
    UString name;
    if (!request.getFormatAttribute(name, AppLanguage::lookup("TEMPLATE_COVER_PAGE", true).text8()))
        return;
    // Only a plain template name: a path could read any file the program may read.
    if (name.indexOfAny("\\/:", 0) >= 0)
        return;
    UString path = programFolders().getCoverPagesDirectory();
    path.appendComponent(name, "/");
    path += ".txt";
    DataBuffer buffer;
    if (!buffer.loadFromFile(path))
        return;
    text.appendFromBuffer(buffer, 0, -1);

    const struct {
        const char* placeholder;
        const char* key;
    } fields[] = {
        {"<name>", "TEMPLATE_FAX_RECIPIENT_NAME"},
        {"<fax number>", "TEMPLATE_FAX_NUMBER"},
        {"<from name>", "TEMPLATE_FROM_NAME"},
    };
    for (const auto& field : fields) {
        UString value;
        request.getFormatAttribute(value, AppLanguage::lookup(field.key, true).text8());
        text.replaceAll(field.placeholder, value, true);
    }
    text.replaceAll("<pages>", pageCount + 1, true);
}

} // namespace pelrano
