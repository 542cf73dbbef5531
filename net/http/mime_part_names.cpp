// Which parts of a mail are attachments, and under which file name.
#include <string>

#include "core/mime/encoded_words.h"
#include "core/text/app_language.h"
#include "net/http/c_mime_header.h"

namespace pelrano {
namespace {

UString withEncodedWordsDecoded(const UString& name)
{
    UString out;
    return decodeHeaderText(out, name, false);
}

// The subtype of a Content-Type text: after the first "/", up to ";", white space or "/".
UString contentSubtype(const UString& type)
{
    const std::u16string& text = type.text();
    const std::size_t slash = text.find(u'/');
    UString out;
    if (slash == std::u16string::npos)
        return out;
    std::size_t end = slash + 1;
    while (end < text.size() && text[end] != u';' && text[end] != u'/' && text[end] != u' ' &&
           text[end] != u'\t' && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    out.assignWide(text.data() + slash + 1, static_cast<std::int64_t>(end - slash - 1));
    return out;
}

} // namespace

void CMIMEHeader::completeAttachmentName(UString& name) const
{
    UString extension;
    if (name.fieldCount(u'.') > 1 && !name.getExtension(extension).isEmpty())
        return;
    const UString type = getContentType();
    if (name.isEmpty()) {
        type.getField(name, u'/', 0);
        if (name.equals("application"))
            name = AppLanguage::lookup("FILE");
        else if (name.equals("image"))
            name = AppLanguage::lookup("IMAGE");
        else if (name.equals("video"))
            name = AppLanguage::lookup("VIDEO");
    }
    if (contentTypeContains("image/jpeg"))
        extension = "jpg";
    else if (contentTypeContains("image/png") || contentTypeContains("image/x-png"))
        extension = "png";
    else if (contentTypeContains("text/plain"))
        extension = "txt";
    else if (contentTypeContains("text/html"))
        extension = "html";
    else if (contentTypeContains("application/pdf"))
        extension = "pdf";
    else if (contentTypeContains("application/zip"))
        extension = "zip";
    else if (contentTypeContains("application/ics") || contentTypeContains("text/calendar"))
        extension = "ics";
    else
        extension = contentSubtype(type);
    if (extension.isEmpty() || extension.startsWith("x-"))
        return;
    name.appendComponent(extension, ".");
}

bool CMIMEHeader::getGivenFileName(UString& out) const
{
    UString name;
    if (const CMIMEField* disposition = findField("Content-Disposition")) {
        disposition->getParameter(name, "filename", true, 0);
        UString continued;
        disposition->getContinuedParameter(continued, "filename");
        name.append(continued);
    }
    if (name.isEmpty()) {
        if (const CMIMEField* type = findField("Content-Type")) {
            type->getParameter(name, "name", true, 0);
            UString continued;
            type->getContinuedParameter(continued, "name");
            name.append(continued);
        }
    }
    if (name.isEmpty())
        return false;
    out = withEncodedWordsDecoded(name);
    return true;
}

bool CMIMEHeader::getDispositionFileName(UString& out) const
{
    const CMIMEField* disposition = findField("Content-Disposition");
    if (disposition == nullptr)
        return false;
    UString name;
    disposition->getParameter(name, "filename", true, 0);
    if (!name.isEmpty())
        completeAttachmentName(name);
    UString continued;
    disposition->getContinuedParameter(continued, "filename");
    name.append(continued);
    const bool message = contentTypeContains("message/rfc822");
    if (name.isEmpty()) {
        if (!message)
            return false;
        out = "email.eml";
        return true;
    }
    out = withEncodedWordsDecoded(name);
    if (message && !out.endsWithIgnoreCase(".eml"))
        out += ".eml";
    return true;
}

bool CMIMEHeader::getAttachmentName(UString& out, bool nonTextIsAttachment) const
{
    out.clear();
    if (isMultipart())
        return false;
    bool declared = false;
    if (const CMIMEField* disposition = findField("Content-Disposition")) {
        if (disposition->getValue().containsIgnoreCase("attachment")) {
            if (getDispositionFileName(out))
                return true;
            declared = true;
        }
    }
    if (const CMIMEField* type = findField("Content-Type")) {
        UString name;
        type->getParameter(name, "name", true, 0);
        if (!name.isEmpty()) {
            out = withEncodedWordsDecoded(name);
            completeAttachmentName(out);
            return true;
        }
    }
    if (contentTypeContains("text/calendar") || contentTypeContains("application/ics")) {
        out = AppLanguage::lookup("EVENT");
        out += ".ics";
    } else if (contentTypeContains("message/rfc822")) {
        out = "attachment.eml";
    } else if (contentTypeContains("message/delivery-status") || contentTypeContains("application/")) {
        out = "attachment.txt";
    } else if (contentTypeContains("image/jpeg")) {
        out = "image.jpg";
    } else if (contentTypeContains("image/gif")) {
        out = "image.gif";
    } else if (contentTypeContains("image/png") || contentTypeContains("image/x-png")) {
        out = "image.png";
    } else if (contentTypeContains("text/xml")) {
        out = "attachment.xml";
    } else if ((nonTextIsAttachment && !contentTypeContains("text/plain") &&
                !contentTypeContains("text/html")) ||
               declared) {
        out = "attachment.txt";
    } else {
        return false;
    }
    return true;
}

bool CMIMEHeader::getInlineAttachmentName(UString& out, bool nonTextIsAttachment) const
{
    const CMIMEField* disposition = findField("Content-Disposition");
    if (disposition == nullptr || !disposition->getValue().containsIgnoreCase("inline"))
        return false;
    return getDispositionFileName(out) || getAttachmentName(out, nonTextIsAttachment);
}

std::uint8_t CMIMEHeader::getPriority() const
{
    if (const CMIMEField* field = findField("X-Priority")) {
        UString value = field->getValue();
        value.trim();
        UString word;
        value.getField(word, u' ', 0);
        const std::int32_t number = word.toInt();
        if (number <= 0)
            return 0;
        return number == 1 ? 3 : number == 5 ? 1 : 2;
    }
    const CMIMEField* field = findField("X-MSMail-Priority");
    if (field == nullptr)
        field = findField("Importance");
    if (field == nullptr)
        return 0;
    if (field->getValue().equals("High"))
        return 3;
    if (field->getValue().equals("Normal"))
        return 2;
    return field->getValue().equals("Low") ? 1 : 0;
}

} // namespace pelrano
