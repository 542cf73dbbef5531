/*
 * Picks a content type from the end of a file name, starting from a general default that the first
 * matching branch replaces.
 */
#include "core/mime/mime_type.h"

#include "core/system/system_utils.h"

namespace pelrano {

UString& mimeTypeForExtension(UString& out, const UString& fileName)
{
    // Written before fileName is read, so out must be a different string.
    out = "application/octet-stream";
    if (hasImageExtension(fileName)) {
        UString extension;
        fileName.getLastField(extension, u'.');
        out = "image/";
        out += extension.toLowerCase();
    } else if (fileName.endsWithIgnoreCase(".txt")) {
        out = "text/plain";
    } else if (fileName.endsWithIgnoreCase(".html") || fileName.endsWithIgnoreCase(".htm")) {
        out = "text/html";
    } else if (fileName.endsWithIgnoreCase(".pdf")) {
        out = "application/pdf";
    } else if (fileName.endsWithIgnoreCase(".ics")) {
        out = "application/ics";
    }
    return out;
}

} // namespace pelrano
